#include "app/domain/orderdomain/placement/placement.h"

#include <algorithm>
#include <exception>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "app/domain/eventdomain/stockevent.h"
#include "app/domain/orderdomain/preorder/cache.h"
#include "app/domain/orderdomain/preorder/credential.h"
#include "app/domain/orderdomain/preorder/preview.h"
#include "app/domain/warehousedomain/inventory/pool.h"
#include "app/service/admin/shop.h"
#include "app/service/mall/address.h"
#include "app/service/mall/benefitcode.h"
#include "app/service/mall/order.h"
#include "app/service/mall/orderitem.h"
#include "app/service/mall/prepay.h"
#include "app/service/mall/warehouse.h"
#include "db/database.h"
#include "utility/logger.h"
#include "utility/stringutil/mask.h"
#include "xerror/xerror.h"

namespace placement {
namespace {

constexpr const char* kPriorityPolicy = "priority";

void ThrowFirst(const preorder::Problems& problems) {
    if (!problems.empty()) std::rethrow_exception(problems.front());
}

// The warehouses a shop's lines may come from, in the order they are tried. A "priority" shop
// takes its priority rows (heaviest first) whose warehouse still exists in the shop; any other
// policy takes every warehouse of the shop.
std::vector<uint64_t> CandidatesOf(model::Context& ctx, int64_t shopId) {
    entity::MallShops shop;
    try {
        shop = service::admin::Shop().GetByShopId(ctx, shopId);
    } catch (const std::exception& e) {
        utility::Error("placement: shop " + std::to_string(shopId) + ": " + e.what());
        throw xerror::SHOP_DOES_NOT_EXIST;
    }
    std::vector<uint64_t> out;
    if (shop.ShippingPolicy == kPriorityPolicy) {
        std::vector<entity::MallWarehousePriorityShipping> rows;
        std::set<uint64_t> existing;
        try {
            rows = service::mall::WareHousePriorityShipping().GetAll(ctx, shopId);
            for (const auto& w : service::mall::WareHouse().GetAll(ctx, shopId))
                existing.insert(w.WarehouseId);
        } catch (const std::exception&) {
            throw xerror::NOT_CREATE_POLICY;
        }
        for (const auto& r : rows)
            if (existing.count(r.WarehouseId) &&
                std::find(out.begin(), out.end(), r.WarehouseId) == out.end())
                out.push_back(r.WarehouseId);
        if (out.empty()) throw xerror::NOT_CREATE_POLICY;
        return out;
    }
    try {
        for (const auto& w : service::mall::WareHouse().GetAll(ctx, shopId)) out.push_back(w.WarehouseId);
    } catch (const std::exception&) {
        throw xerror::WAREHOUSE_DOES_NOT_EXIST;
    }
    if (out.empty()) throw xerror::WAREHOUSE_DOES_NOT_EXIST;
    return out;
}

// Writes every row of the placement in one transaction; any failure rolls all of them back.
void Store(model::Context& ctx, const dao::OrderPersistence& rows, const inventory::Picked& picked,
           int64_t memberId, const dao::Promo* applied) {
    std::set<int64_t> promoShops;
    if (applied)
        for (const auto& d : applied->PromoDetails) promoShops.insert(d.ShopId);
    db::DB().Transaction(ctx, [&](model::Context& c, db::Tx&) {
        service::mall::OrderItem().Insert(c, rows.Items);
        service::mall::Order().InsertMulti(c, rows.Orders);
        service::mall::Prepay().Insert(c, rows.PrepayList);
        if (!rows.BillingAddr.empty()) service::mall::Address().SaveMultiBillingAddress(c, rows.BillingAddr);
        for (const auto& item : rows.Items) {
            eventdomain::StockChange change(item.OrderId, item.ShopId, picked.at(item.ShopId), item.SkuId,
                                            item.Num, false, "");
            eventdomain::Stock().Publish(c, eventdomain::kStockNaturalChange, change);
        }
        // The codes are logged against the orders as stored; a shop without a code of the
        // preview has nothing to log.
        for (const auto& stored : rows.Orders) {
            if (!promoShops.count(stored.ShopId)) continue;
            dao::Order order = service::mall::Order().GetByOrderId(c, memberId, stored.OrderId);
            service::mall::MallBenefitCode().PromoLog(c, service::mall::kPromoUse, memberId, order, applied);
        }
    });
}

}  // namespace

std::string Place(model::Context& ctx, const orderdomain::OrderRequest& request,
                  const std::string& transCurrency, bool pickUp) {
    const int64_t memberId = request.MemberId;
    preorder::Preview preview(model::Context::Background(), request, transCurrency);
    ThrowFirst(preview.Solute());
    auto [result, problems] = preview.PreviewSummary(true);
    ThrowFirst(problems);

    preorder::PrepayCredential cred = preorder::NewPrepayCredential(std::move(result));

    // One demand list and one candidate list per shop, the lines in the order of their shop
    // orders.
    inventory::Lines lines;
    inventory::Candidates candidates;
    for (const auto& [key, entry] : cred.GetData().Orders) {
        for (const auto& item : entry.OrderItem) {
            lines[item.ShopId].push_back({item.Num, item.SkuId});
            if (!candidates.count(item.ShopId)) candidates[item.ShopId] = CandidatesOf(ctx, item.ShopId);
        }
    }

    // A refused promotion code reserves nothing. NO_CACHE: the member applied none.
    try {
        service::mall::MallBenefitCode().PlaceOrderCheckPromo(ctx, memberId, request.PreviewSerialId);
    } catch (const xerror::Error& e) {
        if (e != xerror::NO_CACHE) throw;
    }

    model::Context background = model::Context::Background();
    inventory::Pool pool(background);
    const inventory::Picked picked = pool.PickWarehouse(candidates, lines);

    dao::OrderPersistence rows;
    try {
        cred.SetExchangeRate(transCurrency);
        rows = cred.GetPersistence(pickUp ? 2 : 1);
        if (rows.PrepayList.Details.empty()) throw xerror::WRONG_ORDER;
        Store(ctx, rows, picked, memberId, preview.Applied());
    } catch (...) {
        auto failure = std::current_exception();
        utility::Error("placement of member " + std::to_string(memberId) + " (prepay " +
                       cred.GetData().PrepayId + ", id number " + stringutil::MaskIdNumber(request.IdNumber) +
                       ") failed after the pick: " + xerror::Errors2XErrors({failure}).front().Message());
        try {
            pool.ReturnPick(picked, lines);
        } catch (const std::exception& e) {
            utility::Error("placement of member " + std::to_string(memberId) +
                           ": the picked units were not given back: " + e.what());
        }
        std::rethrow_exception(failure);
    }

    // Committed: the credential becomes payable, the checkout caches go.
    preorder::Cache cache(background);
    dao::PreorderResult data = cred.GetData();
    std::string prepayId = cache.SetPrepayCredential(data, kPrepaySeconds);
    cache.ClearPreviewCache(memberId);
    cache.ClearPromo(memberId);
    return prepayId;
}

}  // namespace placement
