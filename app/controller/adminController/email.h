// The console's shop mail: the account setting, administrator addresses, reply mails, the
// storefront's mail log and the inbox, in the caller's shop.
#pragma once

#include "app/form/adminForm/email.h"
#include "app/model/context.h"

namespace adminController {

struct cEmail {
    void Setting(model::Context& ctx, const adminForm::EmailSettingReq& req);
    void Bind(model::Context& ctx, const adminForm::EmailBindReq& req);
    void Send(model::Context& ctx, const adminForm::EmailSendReq& req);
    adminForm::EmailListRes List(model::Context& ctx, const adminForm::EmailListReq& req);
    adminForm::EmailPullRes Pull(model::Context& ctx, const adminForm::EmailPullReq& req);
};

}  // namespace adminController
