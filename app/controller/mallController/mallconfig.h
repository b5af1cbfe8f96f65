// The storefront's shop configuration records (mallconfigs) and shop settings
// (mallShopConfigs); only names of the storefront name rule reach the storefront.
#pragma once

#include "app/form/mallForm/mallconfig.h"
#include "app/model/context.h"

namespace mallController {

struct mallconfigs {
    mallForm::ConfigListRes List(model::Context& ctx, const mallForm::ConfigListReq& req);
    // The records in the shopper's language, plus "mall_currency": the shop's currency list.
    mallForm::ConfigAllRes All(model::Context& ctx, const mallForm::ConfigAllReq& req);
};

struct mallShopConfigs {
    // "" for a name never saved.
    mallForm::ShopConfigGetRes Get(model::Context& ctx, const mallForm::ShopConfigGetReq& req);
    // The settings plus the login switches, the default language and currency and, for a known
    // domain, "mall_web_google_meta".
    mallForm::ShopConfigAllRes All(model::Context& ctx, const mallForm::ShopConfigAllReq& req);
};

}  // namespace mallController
