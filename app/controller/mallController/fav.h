// The logged-in member's favourites and mail subscriptions (the subscriptions in the request's
// shop).
#pragma once

#include "app/form/mallForm/fav.h"
#include "app/model/context.h"

namespace mallController {

struct fav {
    mallForm::EmptyRes Add(model::Context& ctx, const mallForm::FavAddReq& req);
    void Delete(model::Context& ctx, const mallForm::FavDeleteReq& req);
    mallForm::FavListRes List(model::Context& ctx, const mallForm::FavListReq& req);
    mallForm::FavNumRes Num(model::Context& ctx, const mallForm::FavNumReq& req);
};

struct subscribes {
    // ACCOUNT_DISABLE_LOGIN (7008) for a member banned on the platform or in the shop.
    void Add(model::Context& ctx, const mallForm::SubscribesAddReq& req);
    void Delete(model::Context& ctx, const mallForm::SubscribesDeleteReq& req);
    mallForm::SubscribesListRes List(model::Context& ctx, const mallForm::SubscribesListReq& req);
};

}  // namespace mallController
