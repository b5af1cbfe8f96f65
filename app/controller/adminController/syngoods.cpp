/*
 * Manages the product-import connections of the caller's shop and starts an import through the job
 * queue. The shop id comes from GetShopId throughout, and the Syn service gets it with every save,
 * list and delete. Trigger keeps the token first, then sends a message that carries only the
 * reference, and drops the token again if the send throws.
 */
#include "app/controller/adminController/syngoods.h"

#include <ctime>

#include "app/com/jwt/jwt.h"
#include "app/controller/adminController/base.h"
#include "app/model/identity.h"
#include "app/service/admin/syn.h"
#include "app/service/job/job.h"
#include "app/service/syngoods/public/public.h"
#include "app/service/syngoods/syngoods.h"
#include "internal/http/request.h"
#include "utility/secret/secret.h"

namespace adminController {

adminForm::SynConfigSaveRes synGoods::Save(model::Context& ctx, const adminForm::SynConfigSaveReq& req) {
    int64_t shopId = GetShopId(ctx);
    auto& syn = service::admin::Syn();
    // Checked before Add, so an address that Target throws on is never stored.
    syn.Target(req.api_url);
    return {syn.Add(ctx, shopId, req.id, req.api_url, req.syntype, req.app_key, req.app_secret, req.token,
                    req.data)};
}

adminForm::SynConfigListRes synGoods::List(model::Context& ctx, const adminForm::SynConfigListReq& req) {
    adminForm::SynConfigListRes res;
    res.list = service::admin::Syn().List(ctx, GetShopId(ctx), req.id);
    for (auto& row : res.list) {
        // Only a value that is set gets the mask; an empty one stays empty, so the console can
        // still tell whether a secret exists.
        if (!row.AppSecret.empty()) row.AppSecret = secret::kMask;
        if (!row.Token.empty()) row.Token = secret::kMask;
    }
    return res;
}

void synGoods::Del(model::Context& ctx, const adminForm::SynConfigDelReq& req) {
    service::admin::Syn().Delete(ctx, GetShopId(ctx), req.id);
}

void synGoods::Trigger(model::Context& ctx, const adminForm::SynGoodsTriggerReq&) {
    int64_t shopId = GetShopId(ctx);
    std::string token;
    if (ctx.Request) {
        token = std::string(ctx.Request->Header("Authorization"));
        // Without the header the token is taken by GetAuthorization and given the "Bearer "
        // prefix.
        if (token.empty()) token = "Bearer " + jwt::GetAuthorization(*ctx.Request);
    }
    // The token stays in Redis for the rest of its life; the message names it only.
    int64_t ttl = ctx.User ? ctx.User->Exp - static_cast<int64_t>(std::time(nullptr)) : 0;
    syngoods::SynchronizeProducts msg;
    msg.shop_id = shopId;
    // Must precede the send, since the message needs the reference. With Exp 600 seconds ahead,
    // ttl is 600; without a user it is 0.
    msg.token = syngoods::KeepToken(token, ttl);
    // The outcome of the send is not reported.
    try {
        job::SendMsg(ctx, msg, "synchronize_products");
    } catch (const std::exception&) {
        // No message went out to use the reference, so the token is not left for its ttl.
        syngoods::ForgetToken(msg.token);
    }
}

}  // namespace adminController
