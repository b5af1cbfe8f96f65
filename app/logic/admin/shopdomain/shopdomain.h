// sShopdomain: the storefront domains of the shops over mall_shop_domain.
#pragma once

#include "app/service/admin/shopdomain.h"

namespace logic::admin {

class sShopdomain : public service::admin::IShopdomain {
public:
    int64_t Add(model::Context& ctx, const entity::MallShopDomain& domain) override;
    std::optional<entity::MallShopDomain> One(model::Context& ctx, std::string_view domain) override;
};

}  // namespace logic::admin
