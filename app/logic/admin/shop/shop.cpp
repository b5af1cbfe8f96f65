#include "app/logic/admin/shop/shop.h"

#include <string>

#include "app/dao/admin_submember_shop.h"
#include "app/dao/mall_shop_view.h"
#include "app/model/do/admin_submember_shop.h"
#include "app/service/admin/shopdomain.h"
#include "app/service/admin/warehouse.h"
#include "app/service/msgservice/mailservice/mailservice.h"
#include "db/error.h"
#include "utility/cfgutil/cfgutil.h"
#include "utility/logger.h"

namespace logic::admin {
namespace {

// "host:port" (digits after the last colon) stands for itself; a bare host gets the shop's
// own sub-domain "store<id>.<host>".
std::string MainDomainOf(int64_t shopId, const std::string& setting) {
    size_t colon = setting.rfind(':');
    bool hasPort = colon != std::string::npos && colon > 0 && colon + 1 < setting.size() &&
                   setting.find_first_not_of("0123456789", colon + 1) == std::string::npos;
    if (hasPort) return setting;
    return "store" + std::to_string(shopId) + "." + setting;
}

}  // namespace

int64_t sShop::Add(model::Context& ctx, const entity::MallShops& shop) {
    int64_t shopId = 0;
    dao::MallShops.Transaction(ctx, [&](model::Context& ctx, db::Tx&) {
        entity::MallShops row = shop;
        row.ShopId = 0;
        // Stored the way the mail service opens it.
        row.EmailSetter = mailservice::SealEmailSetter(row.EmailSetter);
        shopId = db::Mapped([&] { return dao::MallShops.Ctx(ctx).InsertAndGetId(row); });
        dao::MallShopView.InsertDefaultShopView(ctx, shopId);

        std::string mainDomain = cfgutil::Get("server.mainDomain");
        if (mainDomain.empty()) {
            utility::Error("域名配置为空：server.mainDomain");
            return;
        }
        entity::MallShopDomain domain;
        domain.ShopId = shopId;
        domain.Domain = MainDomainOf(shopId, mainDomain);
        domain.Type = "http";
        domain.IsMain = 1;
        service::admin::Shopdomain().Add(ctx, domain);
        service::admin::WareHouse().CreateDefaultWarehouse(ctx, shopId);
    });
    return shopId;
}

entity::MallShops sShop::Get(model::Context& ctx, int64_t accountId) {
    return db::Mapped([&] {
        return dao::MallShops.Ctx(ctx)
            .Where(dao::MallShops.Columns().UserId, accountId)
            .One<entity::MallShops>();
    });
}

dao::Shop sShop::GetFullShopInfoByShopId(model::Context& ctx, int64_t shopId) {
    dao::Shop out;
    out.MallShops = db::Mapped([&] {
        return dao::MallShops.Ctx(ctx)
            .Where(dao::MallShops.Columns().ShopId, shopId)
            .One<entity::MallShops>();
    });
    out.EmailSetter = mailservice::ShopEmailSetter(out.MallShops);
    return out;
}

void sShop::UpdateBindShop(model::Context& ctx, int64_t subId, const std::vector<int64_t>& shopIds) {
    const auto& cols = dao::AdminSubmemberShop.Columns();
    db::Wrapped([&] {
        dao::AdminSubmemberShop.Transaction(ctx, [&](model::Context& ctx, db::Tx&) {
            dao::AdminSubmemberShop.Ctx(ctx).Where(cols.SubmemberId, subId).Delete();
            if (shopIds.empty()) return;
            std::vector<do_::AdminSubmemberShop> rows;
            rows.reserve(shopIds.size());
            for (int64_t shopId : shopIds) {
                do_::AdminSubmemberShop row;
                row.SubmemberId = subId;
                row.ShopId = shopId;
                rows.push_back(row);
            }
            dao::AdminSubmemberShop.Ctx(ctx).Insert(rows);
        });
    });
}

}  // namespace logic::admin
