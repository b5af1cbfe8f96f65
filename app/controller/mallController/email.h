// The storefront contact form: a shopper's message to the shop's own mailbox.
#pragma once

#include "app/form/mallForm/email.h"
#include "app/model/context.h"

namespace mallController {

struct cEmail {
    // ACCOUNT_DISABLE_LOGIN (7008) for a member banned on the platform or in the shop; the
    // rest as logic::mall::SendContactMail.
    void Send(model::Context& ctx, const mallForm::EmailSendReq& req);
};

}  // namespace mallController
