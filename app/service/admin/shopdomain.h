// IShopdomain: the storefront domains of the shops.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "app/model/context.h"
#include "app/model/entity/mall_shop_domain.h"

namespace service::admin {

class IShopdomain {
public:
    virtual ~IShopdomain() = default;
    // domain_id 0 or less: a new domain, DOMAIN_EXIST when any shop has it already; otherwise
    // an update of that row (NO_DATA when unknown, NO_PERMISSION when it belongs to another
    // shop; a main domain first clears the shop's other main flags). Answers the domain id.
    // Database errors as coded errors.
    virtual int64_t Add(model::Context& ctx, const entity::MallShopDomain& domain) = 0;
    // The first row whose domain is exactly the text; none when there is no such row.
    virtual std::optional<entity::MallShopDomain> One(model::Context& ctx, std::string_view domain) = 0;
};

IShopdomain& Shopdomain();
void RegisterShopdomain(std::shared_ptr<IShopdomain> impl);

}  // namespace service::admin
