/*
 * Binds the mail service slot and sends shop mail through it.
 */
#include "app/service/admin/email.h"

#include "app/service/registry.h"

namespace service::admin {

TARVO_SERVICE_SLOT(IEmail, Email)

std::vector<std::string> RouteShopMail(const std::string& host, int64_t port) { return Email().Route(host, port); }

void SendShopMail(const mailservice::Message& message, const entity::MallShops& shop) {
    // Passing the router as a callback leaves host pinning to Email().
    mailservice::SendMail(message, shop, RouteShopMail);
}

}  // namespace service::admin
