// The console's shop configuration records (mallConfig) and plain shop settings
// (mallconfigs), always of the caller's shop.
#pragma once

#include "app/form/adminForm/mallconfig.h"
#include "app/model/context.h"

namespace adminController {

struct mallConfig {
    // Every language row of the name; a "pushConfig" secret reads "******".
    adminForm::MallConfigListRes List(model::Context& ctx, const adminForm::MallConfigListReq& req);
    // Saves one language row. A "pushConfig" record needs "business_no" and "wms_id"
    // (CONFIG_FIELD_NULL) that the sourcing platform confirms (SEARCH_MERCHANT_ERROR); a
    // "secret" sent back as "******" keeps the stored one, and the secret is stored encrypted.
    void Save(model::Context& ctx, const adminForm::MallConfigSaveReq& req);
};

struct mallconfigs {
    void Save(model::Context& ctx, const adminForm::ShopConfigSaveReq& req);
    // NO_DATA for a name never saved.
    adminForm::ShopConfigGetRes Get(model::Context& ctx, const adminForm::ShopConfigGetReq& req);
};

}  // namespace adminController
