/*
 * Passes a shopper's contact message on to the shop's mail logic, with the member ban checked
 * first so that a banned member's message does not get that far.
 */
#include "app/controller/mallController/email.h"

#include "app/controller/mallController/base.h"
#include "app/dao/shop_customer.h"
#include "app/logic/mall/email/email.h"

namespace mallController {

void cEmail::Send(model::Context& ctx, const mallForm::EmailSendReq& req) {
    int64_t memberId = GetUserId(ctx);
    int64_t shopId = GetShopId(ctx);
    dao::CheckNotBanned(ctx, memberId, shopId);
    logic::mall::SendContactMail(ctx, shopId,
                                 {req.auth_title, req.author_email, req.subject, req.content, req.files});
}

}  // namespace mallController
