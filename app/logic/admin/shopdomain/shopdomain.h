// sShopdomain: the storefront domains of the shops over mall_shop_domain.
#pragma once

#include "app/service/admin/shopdomain.h"
#include "utility/stringutil/stringutil.h"

namespace logic::admin {

class sShopdomain : public service::admin::IShopdomain {
public:
    // At most this many host lookups of one list run at once.
    static constexpr int kDefaultLookups = 16;

    // `resolve` answers whether a host name resolves (the system's DNS in the server, a table
    // in tests); `lookups` bounds the lookups of one list that run at once (1: one by one).
    explicit sShopdomain(stringutil::Resolver resolve = stringutil::SystemResolve,
                         int lookups = kDefaultLookups);

    int64_t Add(model::Context& ctx, const entity::MallShopDomain& domain) override;
    entity::MallShopDomain Get(model::Context& ctx, int64_t domainId) override;
    std::optional<entity::MallShopDomain> One(model::Context& ctx, std::string_view domain) override;
    entity::MallShopDomain GetMain(model::Context& ctx, int64_t shopId, int isMain) override;
    service::admin::ShopDomainList List(model::Context& ctx,
                                        const service::admin::ShopDomainListInp& in) override;
    bool HoldsOrigin(model::Context& ctx, std::string_view origin, int64_t shopId) override;
    void Delete(model::Context& ctx, int64_t domainId) override;
    bool IsDomain(std::string_view text) override;
    std::vector<bool> IsValidDomains(const std::vector<std::string>& domains) override;

private:
    stringutil::Resolver resolve_;
    int lookups_;
};

}  // namespace logic::admin
