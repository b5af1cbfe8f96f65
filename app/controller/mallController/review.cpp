#include "app/controller/mallController/review.h"

#include <string>

#include "app/com/jwt/jwt.h"
#include "app/controller/mallController/base.h"
#include "app/dao/shop_customer.h"
#include "app/service/mall/review.h"
#include "utility/datetime.h"
#include "xerror/xerror.h"

namespace mallController {
namespace {

// The member of the request's token; 0 without one. The list's path is login-free, so the
// guard does not read the token: an invalid or ended one counts as none.
int64_t TokenMember(model::Context& ctx) {
    if (ctx.User) return ctx.User->Id;
    if (!ctx.Request) return 0;
    std::string token = jwt::GetAuthorization(*ctx.Request);
    if (token.empty()) return 0;
    try {
        return jwt::MallIdentity(token).Id;
    } catch (const jwt::Refused&) {
        return 0;
    }
}

}  // namespace

mallForm::ReviewAddRes review::Add(model::Context& ctx, const mallForm::ReviewAddReq& req) {
    int64_t memberId = GetUserId(ctx);
    int64_t shopId = GetShopId(ctx);
    entity::MallSkus sku = GetSku(ctx, req.sku_id);
    // A SKU of another shop answers as a missing one: a member reviews within the visited shop.
    if (sku.ShopId != shopId) throw xerror::NO_SKU_INFO;
    dao::CheckNotBanned(ctx, memberId, shopId);
    entity::MallReview row;
    row.ReviewId = req.review_id;
    row.ShopId = sku.ShopId;
    row.MemberId = memberId;
    row.OrderId = req.order_id;
    row.GoodsId = req.goods_id;
    row.SkuId = req.sku_id;
    row.Grade = req.grade;
    row.ReviewContent = req.review_content;
    row.CreateTime = utility::DateTime::Now();
    return {service::mall::Review().Add(ctx, row)};
}

mallForm::ReviewListRes review::List(model::Context& ctx, const mallForm::ReviewListReq& req) {
    int64_t shopId = GetShopId(ctx);
    input::ReviewListInp in{TokenMember(ctx),    req.Page.page,     req.Page.limit, req.Filter.order_id,
                            req.Filter.goods_id, req.Filter.sku_id, shopId};
    auto [rows, total] = service::mall::Review().List(ctx, in);
    return {std::move(rows), {req.Page.page, req.Page.limit, total}};
}

}  // namespace mallController
