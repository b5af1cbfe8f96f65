/*
 * Sends a text to one of four translators, picked by the request's type, and charges the caller's
 * shop id. A request without a shop ends at GetShopId, before a translation starts.
 */
#include "app/controller/adminController/ai.h"

#include "app/controller/adminController/base.h"
#include "app/service/admin/translate.h"

namespace adminController {

adminForm::AiTransRes cAi::Trans(model::Context& ctx, const adminForm::AiTransReq& req) {
    const int64_t shopId = GetShopId(ctx);
    auto& t = service::admin::Translate();
    service::admin::Translated out;
    if (req.Type == "cmd") {
        out = t.TransCmd(ctx, shopId, req.Lang, req.Text);
    } else if (req.Type == "html") {
        out = t.TransHtml(ctx, shopId, req.Lang, req.Text);
    } else if (req.Type == "json") {
        out = t.TransJson(ctx, shopId, req.Lang, req.Text);
    } else {
        // The comparison is exact and case-sensitive, so "HTML" lands here too.
        out = t.TransText(ctx, shopId, req.Lang, req.Text);
    }
    return {out.Text};
}

}  // namespace adminController
