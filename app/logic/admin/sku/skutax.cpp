/*
 * Keeps the tax rates of SKUs in mall_sku_tax, at most one row per SKU and country. Create first
 * asks GetSkuInfo for the goods and shop in mall_skus and stores them beside the rate. Rows that
 * are read go out through RateOf, which drops those owner columns. GetTaxRateById and Delete load
 * the row by id and compare its SKU with the request before they go on. Queries run inside
 * db::Mapped, and nothing is kept between calls.
 */
#include "app/logic/admin/sku/skutax.h"

#include "app/dao/mall_sku_tax.h"
#include "app/dao/mall_skus.h"
#include "app/model/entity/mall_sku_tax.h"
#include "db/error.h"
#include "utility/datetime.h"
#include "xerror/xerror.h"

namespace logic::admin {
namespace {

// The China rate is the sourcing platform's; compared exactly ("cn" is another code).
constexpr const char* kChina = "CN";

// The braces fill SkuTaxRate by position, so this order has to follow the order of its fields.
service::admin::SkuTaxRate RateOf(const entity::MallSkuTax& r) {
    return {r.Id, r.CountryCode, r.StateCode, r.Tax};
}

}  // namespace

service::admin::SkuTaxWriteRes sMallSkuTax::Create(model::Context& ctx, const service::admin::SkuTaxInp& in) {
    // Goods and shop come from the SKU's own row, not from the request, so the stored owner agrees
    // with mall_skus.
    auto sku = GetSkuInfo(ctx, in.SkuId);
    // A rate of 0 is accepted, -1 is refused.
    if (in.Tax < 0) throw xerror::REQUEST_PARAMETER_WRONG;
    const auto& c = dao::MallSkuTax.Columns();
    // One statement on the (sku_id, country_code) key: concurrent creates leave one row.
    db::Mapped([&] {
        // StateCode is not part of the key: a create for SKU 5, US, NY after one for SKU 5, US, CA
        // replaces the CA rate.
        dao::MallSkuTax.Ctx(ctx).Upsert(db::Data{{c.SkuId, in.SkuId},
                                                 {c.CountryCode, in.CountryCode},
                                                 {c.StateCode, in.StateCode},
                                                 {c.Tax, in.Tax},
                                                 {c.GoodId, sku.GoodId},
                                                 {c.ShopId, sku.ShopId},
                                                 {c.UpdateTime, utility::DateTime::Now()}});
    });
    return {};
}

service::admin::SkuTaxReadRes sMallSkuTax::Read(model::Context& ctx, const service::admin::SkuTaxInp& in) {
    const auto& c = dao::MallSkuTax.Columns();
    auto q = dao::MallSkuTax.Ctx(ctx).Where(c.SkuId, in.SkuId);
    // Without a country the filter is left out and the row with the lowest id answers.
    if (!in.CountryCode.empty()) q = q.Where(c.CountryCode, in.CountryCode);
    auto row = db::Mapped([&] { return q.OrderAsc(c.Id).First<entity::MallSkuTax>(); });
    service::admin::SkuTaxReadRes out;
    // No matching row is no error: Rate keeps its default value.
    if (row) out.Rate = RateOf(*row);
    return out;
}

std::vector<service::admin::SkuTaxRate> sMallSkuTax::SkuTaxRateList(model::Context& ctx,
                                                                    const service::admin::SkuTaxInp& in) {
    auto rows = db::Mapped([&] {
        return dao::MallSkuTax.Ctx(ctx).Where(dao::MallSkuTax.Columns().SkuId, in.SkuId).All<entity::MallSkuTax>();
    });
    std::vector<service::admin::SkuTaxRate> out;
    // The query asks for no order, so callers cannot rely on one.
    for (const auto& r : rows) out.push_back(RateOf(r));
    return out;
}

service::admin::SkuTaxRate sMallSkuTax::GetTaxRateById(model::Context& ctx, const service::admin::SkuTaxInp& in) {
    auto row = db::Mapped([&] {
        return dao::MallSkuTax.Ctx(ctx).Where(dao::MallSkuTax.Columns().Id, in.Id).First<entity::MallSkuTax>();
    });
    // An unknown id gives an empty rate, while an id that belongs to another SKU is refused.
    if (!row) return {};
    if (row->SkuId != in.SkuId) throw xerror::NO_PERMISSION_SHOP;
    return RateOf(*row);
}

service::admin::SkuTaxWriteRes sMallSkuTax::Update(model::Context& ctx, const service::admin::SkuTaxInp& in) {
    const auto& c = dao::MallSkuTax.Columns();
    db::Mapped([&] {
        dao::MallSkuTax.Ctx(ctx).Where(c.Id, in.Id).Update(db::Data{{c.Tax, in.Tax},
                                                                   {c.CountryCode, in.CountryCode},
                                                                   {c.StateCode, in.StateCode},
                                                                   {c.UpdateTime, utility::DateTime::Now()}});
    });
    return {};
}

service::admin::SkuTaxWriteRes sMallSkuTax::Delete(model::Context& ctx, const service::admin::SkuTaxInp& in) {
    const auto& c = dao::MallSkuTax.Columns();
    auto row =
        db::Mapped([&] { return dao::MallSkuTax.Ctx(ctx).Where(c.Id, in.Id).First<entity::MallSkuTax>(); });
    // A row that is already gone counts as deleted, so a repeated call succeeds.
    if (!row) return {};
    // Both checks must come before the delete, whose statement filters by id alone.
    if (row->SkuId != in.SkuId) throw xerror::NO_PERMISSION_SHOP;
    if (row->CountryCode == kChina) throw xerror::CHINA_TAX_RATE_FORBIDDEN;
    db::Mapped([&] { dao::MallSkuTax.Ctx(ctx).Where(c.Id, in.Id).Delete(); });
    return {};
}

service::admin::SkuOwner sMallSkuTax::GetSkuInfo(model::Context& ctx, int64_t skuId) {
    auto sku = db::Mapped(
        [&] { return dao::MallSkus.Ctx(ctx).Where(dao::MallSkus.Columns().SkuId, skuId).One<entity::MallSkus>(); });
    return {sku.GoodId, sku.ShopId};
}

bool sMallSkuTax::CheckDataExist(model::Context& ctx, const service::admin::SkuTaxInp& in) {
    const auto& c = dao::MallSkuTax.Columns();
    // The state is not compared: a US row for CA also makes US with NY count as existing.
    return db::Mapped([&] {
        return dao::MallSkuTax.Ctx(ctx).Where(c.SkuId, in.SkuId).Where(c.CountryCode, in.CountryCode).Count() > 0;
    });
}

}  // namespace logic::admin
