/*
 * Hands favourites and mail subscriptions to the mall services, with the member taken from the
 * request's context and not from its fields. Favourites go by member alone, subscriptions by
 * member and shop.
 */
#include "app/controller/mallController/fav.h"

#include "app/controller/mallController/base.h"
#include "app/dao/shop_customer.h"
#include "app/service/mall/fav.h"

namespace mallController {

mallForm::EmptyRes fav::Add(model::Context& ctx, const mallForm::FavAddReq& req) {
    service::mall::Fav().Add(ctx, req.good_id, req.sku_id, GetUserId(ctx));
    return {};
}

void fav::Delete(model::Context& ctx, const mallForm::FavDeleteReq& req) {
    service::mall::Fav().Delete(ctx, {req.good_id}, GetUserId(ctx));
}

mallForm::FavListRes fav::List(model::Context& ctx, const mallForm::FavListReq& req) {
    auto [rows, total] = service::mall::Fav().List(ctx, {GetUserId(ctx), req.Page.page, req.Page.limit});
    return {std::move(rows), {req.Page.page, req.Page.limit, total}};
}

mallForm::FavNumRes fav::Num(model::Context& ctx, const mallForm::FavNumReq&) {
    return {service::mall::Fav().Num(ctx, GetUserId(ctx))};
}

void subscribes::Add(model::Context& ctx, const mallForm::SubscribesAddReq& req) {
    int64_t memberId = GetUserId(ctx);
    int64_t shopId = GetShopId(ctx);
    // Runs before the write, so a banned member's address is not added. Delete has no such check:
    // a banned member can still unsubscribe.
    dao::CheckNotBanned(ctx, memberId, shopId);
    service::mall::Subscribes().Add(ctx, memberId, shopId, req.email);
}

void subscribes::Delete(model::Context& ctx, const mallForm::SubscribesDeleteReq&) {
    // Read in its own statement ahead of the shop: C++ does not fix the order of two calls in one
    // argument list, so a request failing on both could give either error.
    int64_t memberId = GetUserId(ctx);
    service::mall::Subscribes().Delete(ctx, memberId, GetShopId(ctx));
}

mallForm::SubscribesListRes subscribes::List(model::Context& ctx, const mallForm::SubscribesListReq&) {
    int64_t memberId = GetUserId(ctx);
    return {service::mall::Subscribes().One(ctx, memberId, GetShopId(ctx))};
}

}  // namespace mallController
