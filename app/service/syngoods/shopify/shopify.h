// Shopify goods for the product import: the first page of the Admin API's products of the shop
// named by the row's api_url (https, checked to reach public addresses only), with the row's
// token. The API version is the static setting shopify.apiVersion.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include "app/model/context.h"
#include "app/model/entity/admin_syn_config.h"
#include "app/service/syngoods/public/public.h"

namespace syngoods::shopify {

inline constexpr const char* kDefaultApiVersion = "2024-01";

GoodsList SynShopifyPlatGoods(model::Context& ctx, const entity::AdminSynConfig& row);

// The SKUs of a product's variants: the image of each is the last image naming it, else the
// one before it ("图片不存在" while there is none); its properties come from the first three
// options.
std::vector<Skus> handleSku(model::Context& ctx, const nlohmann::json& variants, const nlohmann::json& images,
                            const nlohmann::json& options);

}  // namespace syngoods::shopify
