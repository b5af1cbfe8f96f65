// The Amazon Selling Partner API source of the product import: a stub that runs one catalogue
// search for a fixed keyword and yields no goods. Every value comes from static settings
// (amazon.endpoint, amazon.marketplaceId, amazon.region, amazon.keyword, amazon.accessToken
// and the client credentials), never from the row.
#pragma once

#include <string>
#include <string_view>

#include "app/model/context.h"
#include "app/model/entity/admin_syn_config.h"
#include "app/service/syngoods/public/public.h"

namespace syngoods::amazon {

inline constexpr const char* kDefaultEndpoint = "https://sellingpartnerapi-fe.amazon.com";

// On success logs "resp" with the reply and answers no goods; a failure throws the text of
// ErrorText.
GoodsList SynAmazonPlatGoods(model::Context& ctx, const entity::AdminSynConfig& row);

// The error text of a failed call from the client's failure text "StatusCode=<n>, Body=<body>":
// "未找到StatusCode", "未找到Body", "解析Body失败", or the body's ResponseError with status_code
// set, as JSON.
std::string ErrorText(std::string_view failure);

}  // namespace syngoods::amazon
