// IShopdomain: the storefront domains of the shops.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/model/context.h"
#include "app/model/entity/mall_shop_domain.h"

namespace service::admin {

// The filter of List: shop_id above 0 keeps that shop's rows; a non-empty domain keeps rows
// whose domain matches the LIKE pattern "%<domain>%" (its own "%" and "_" act as wildcards).
struct ShopDomainListInp {
    int Page = 1;
    int Limit = 10;
    int64_t ShopId = 0;
    std::string Domain;
};

struct ShopDomainList {
    std::vector<entity::MallShopDomain> List;
    int64_t TotalCount = 0;
};

class IShopdomain {
public:
    virtual ~IShopdomain() = default;
    // domain_id 0 or less: a new domain, DOMAIN_EXIST when any shop has it already; otherwise
    // an update of that row (NO_DATA when unknown, NO_PERMISSION_SHOP when it belongs to
    // another shop, DOMAIN_EXIST when another row holds the new host; a main domain clears the
    // shop's other main flags in the same transaction). Answers the domain id. Database errors
    // as coded errors.
    virtual int64_t Add(model::Context& ctx, const entity::MallShopDomain& domain) = 0;
    // The row of that id; NO_DATA when there is none.
    virtual entity::MallShopDomain Get(model::Context& ctx, int64_t domainId) = 0;
    // The first row whose domain is exactly the text; none when there is no such row.
    virtual std::optional<entity::MallShopDomain> One(model::Context& ctx, std::string_view domain) = 0;
    // The shop's first row (by id) with that is_main; NO_DATA when there is none.
    virtual entity::MallShopDomain GetMain(model::Context& ctx, int64_t shopId, int isMain) = 0;
    // One page, newest first, and the number of all matching rows.
    virtual ShopDomainList List(model::Context& ctx, const ShopDomainListInp& in) = 0;
    // Whether a browser origin "<http or https>://<host>[:<port>]" is a registered storefront
    // domain of the shop (of any shop when shopId is 0): a row holding host:port as it stands,
    // or, for an origin without a port, a row of the host with or without a port. Read through
    // the storefront context's copies (a domain written anywhere counts at the next request).
    // Database errors as coded errors.
    virtual bool HoldsOrigin(model::Context& ctx, std::string_view origin, int64_t shopId) = 0;
    // Deletes the row of that id; no error when there is none.
    virtual void Delete(model::Context& ctx, int64_t domainId) = 0;

    // The host checks of the console, over the resolver the composition root gave the
    // implementation: IsDomain of the added text, and IsValidDomain of each listed domain
    // (answers in the order given; the lookups run side by side, a bounded number at once).
    virtual bool IsDomain(std::string_view text) = 0;
    virtual std::vector<bool> IsValidDomains(const std::vector<std::string>& domains) = 0;
};

IShopdomain& Shopdomain();
void RegisterShopdomain(std::shared_ptr<IShopdomain> impl);

}  // namespace service::admin
