/*
 * Passes the console's mail requests on to the services, with the shop taken from the context. The
 * account setting, sending, the mail log and the inbox go to the Email service, while the
 * administrator addresses are kept with the shop and go to the Shop service.
 */
#include "app/controller/adminController/email.h"

#include "app/controller/adminController/base.h"
#include "app/service/admin/email.h"
#include "app/service/admin/shop.h"

namespace adminController {

void cEmail::Setting(model::Context& ctx, const adminForm::EmailSettingReq& req) {
    mailservice::EmailSetter in;
    in.SMTPHost = req.smtp_host;
    in.SMTPPort = req.smtp_port;
    in.IMAPHost = req.imap_host;
    in.IMAPPort = req.imap_port;
    in.Username = req.username;
    in.Password = req.password;
    service::admin::Email().Setting(ctx, GetShopId(ctx), in);
}

void cEmail::Bind(model::Context& ctx, const adminForm::EmailBindReq& req) {
    // The data names admin_emails alone, so no other field of the shop is part of this update.
    service::admin::Shop().Update(ctx, GetShopId(ctx), db::Data{{"admin_emails", req.emails}});
}

void cEmail::Send(model::Context& ctx, const adminForm::EmailSendReq& req) {
    int64_t shopId = GetShopId(ctx);
    // Sending also passes the user id, which the other calls here do not.
    service::admin::Email().Send(ctx, shopId, req.recipient, req.subject, req.content, req.attachment,
                                 GetUserId(ctx));
}

adminForm::EmailListRes cEmail::List(model::Context& ctx, const adminForm::EmailListReq& req) {
    auto page = service::admin::Email().Paging(ctx, GetShopId(ctx), req.page_no, req.limit);
    return {page.Total, std::move(page.List)};
}

adminForm::EmailPullRes cEmail::Pull(model::Context& ctx, const adminForm::EmailPullReq& req) {
    return {service::admin::Email().Pull(ctx, GetShopId(ctx), req.n)};
}

}  // namespace adminController
