#include "app/controller/mallController/address.h"
#include "app/controller/mallController/aftersales.h"
#include "app/controller/mallController/article.h"
#include "app/controller/mallController/benefitcode.h"
#include "app/controller/mallController/cart.h"
#include "app/controller/mallController/cats.h"
#include "app/controller/mallController/email.h"
#include "app/controller/mallController/fav.h"
#include "app/controller/mallController/good.h"
#include "app/controller/mallController/mallconfig.h"
#include "app/controller/mallController/member.h"
#include "app/controller/mallController/order.h"
#include "app/controller/mallController/pmethod.h"
#include "app/controller/mallController/review.h"
#include "app/controller/mallController/shop.h"
#include "app/controller/mallController/shopview.h"
#include "app/controller/mallController/sitemap.h"
#include "app/controller/mallController/standardcat.h"
#include "app/controller/mallController/trans.h"
#include "app/middleware/middleware.h"
#include "internal/http/bind.h"
#include "router/router.h"

namespace router {

void Mall(model::Context&, http::RouterGroup& root, const More& more) {
    root.Group("/mall", [&](http::RouterGroup& group) {
        group.Middleware("MallAuth", middleware::MallAuth);
        // Storefront controllers that need a member are bound here (the paths of
        // `router.mall.exceptLogin` pass without one).
        // Shop views.
        group.bind(&mallController::shopView::List);
        // Articles.
        group.bind(&mallController::article::Get, &mallController::article::List,
                   &mallController::article::NewList, &mallController::articleCat::List);
        // Sitemap.
        group.bind(&mallController::siteMap::Get);
        // Member accounts.
        group.bind(&mallController::member::Register, &mallController::member::Login,
                   &mallController::member::RefreshToken, &mallController::member::Logout,
                   &mallController::member::Profile, &mallController::member::Update,
                   &mallController::member::ChangePwd, &mallController::member::Captcha,
                   &mallController::member::PhoneVerify, &mallController::member::EmailVerify);
        // Shop categories.
        group.bind(&mallController::cat::List, &mallController::cat::Info);
        group.bind(&mallController::standardCat::List);
        // Goods pages.
        group.bind(&mallController::good::List, &mallController::good::Info, &mallController::good::SameCat);
        // Shop configuration records and shop settings.
        group.bind(&mallController::mallconfigs::List, &mallController::mallconfigs::All,
                   &mallController::mallShopConfigs::Get, &mallController::mallShopConfigs::All);
        // Addresses, favourites, subscriptions, reviews and the contact form.
        group.bind(&mallController::address::Add, &mallController::address::List,
                   &mallController::address::Delete, &mallController::address::ReceivingCountry);
        group.bind(&mallController::fav::Add, &mallController::fav::Delete, &mallController::fav::List,
                   &mallController::fav::Num, &mallController::subscribes::Add,
                   &mallController::subscribes::Delete, &mallController::subscribes::List);
        group.bind(&mallController::review::Add, &mallController::review::List);
        group.bind(&mallController::cEmail::Send);
        // The cart.
        group.bind(&mallController::cart::Add, &mallController::cart::Get, &mallController::cart::Num,
                   &mallController::cart::Update, &mallController::cart::Remove,
                   &mallController::cart::Clear);
        // Checkout.
        group.bind(&mallController::cOrder::Preorder, &mallController::cOrder::CreateOrder,
                   &mallController::cOrder::GeneratePaymentCredential);
        // After-sales of the member's orders.
        group.bind(&mallController::afterSales::Apply, &mallController::afterSales::Create,
                   &mallController::afterSales::List);
        // UI phrases met without a translation.
        group.bind(&mallController::trans::TransAdd);
        // Promotion codes on the preview.
        mallController::benefitcode::RegisterPlaceholders();
        group.bind(&mallController::benefitcode::Operate);
        if (more) more(group);
    });
}

// Shares the /mall prefix; its routes carry no member authentication.
void PublicMall(model::Context&, http::RouterGroup& root, const More& more) {
    root.Group("/mall", [&](http::RouterGroup& group) {
        // Public storefront controllers are bound here.
        // The mailed password-reset and e-mail verification links.
        group.bind(&mallController::publicMember::ResetPasswordApply,
                   &mallController::publicMember::ResetPasswordConfirm,
                   &mallController::publicMember::VerifyEmailApply,
                   &mallController::publicMember::VerifyEmailConfirm);
        // The platform's own shops.
        group.bind(&mallController::shop::List);
        // Paying a prepay: the payment credential and the member's token stand for the login.
        mallController::cPublicOrder::RegisterPlaceholders();
        group.bind(&mallController::cPublicOrder::Payment, &mallController::cPublicOrder::UpdatePayerInfo,
                   &mallController::cPaymentMethod::Get);
        if (more) more(group);
    });
}

}  // namespace router
