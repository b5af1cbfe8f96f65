#include "app/logic/admin/shopdomain/shopdomain.h"

#include <string>

#include "app/dao/mall_shop_domain.h"
#include "db/error.h"
#include "xerror/xerror.h"

namespace logic::admin {

std::optional<entity::MallShopDomain> sShopdomain::One(model::Context& ctx, std::string_view domain) {
    return db::Mapped([&] {
        return dao::MallShopDomain.Ctx(ctx)
            .Where(dao::MallShopDomain.Columns().Domain, std::string(domain))
            .First<entity::MallShopDomain>();
    });
}

int64_t sShopdomain::Add(model::Context& ctx, const entity::MallShopDomain& domain) {
    const auto& cols = dao::MallShopDomain.Columns();
    if (domain.DomainId <= 0) {
        if (One(ctx, domain.Domain)) throw xerror::DOMAIN_EXIST;
        entity::MallShopDomain row = domain;
        row.DomainId = 0;
        return db::Mapped([&] { return dao::MallShopDomain.Ctx(ctx).InsertAndGetId(row); });
    }
    int64_t id = 0;
    dao::MallShopDomain.Transaction(ctx, [&](model::Context& ctx, db::Tx&) {
        auto stored = db::Mapped([&] {
            return dao::MallShopDomain.Ctx(ctx)
                .Where(cols.DomainId, domain.DomainId)
                .One<entity::MallShopDomain>();
        });
        if (stored.ShopId != domain.ShopId) throw xerror::NO_PERMISSION_SHOP;
        db::Mapped([&] {
            if (domain.IsMain == 1)
                dao::MallShopDomain.Ctx(ctx)
                    .Where(cols.ShopId, domain.ShopId)
                    .Where(cols.IsMain, 1)
                    .Update(db::Data{{cols.IsMain, 0}});
            return dao::MallShopDomain.Ctx(ctx).Where(cols.DomainId, domain.DomainId).Update(domain);
        });
        id = domain.DomainId;
    });
    return id;
}

}  // namespace logic::admin
