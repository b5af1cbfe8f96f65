/*
 * Passes the queued check on to the Google service, exceptions included.
 */
#include "boot/worker/google.h"

#include "app/service/admin/google.h"

namespace worker {

void TopicGoogleUrlIndex(model::Context& ctx, const std::string&) {
    service::admin::Google().UrlIndexCheck(ctx);
}

}  // namespace worker
