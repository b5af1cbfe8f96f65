#include "app/domain/orderdomain/aftersale/salesorder.h"

#include <algorithm>
#include <charconv>
#include <map>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

#include "app/dao/mall_after_sales.h"
#include "app/dao/mall_order.h"
#include "app/dao/mall_refund_request.h"
#include "app/dao/shop_customer.h"
#include "app/domain/orderdomain/aftersale/aftersale.h"
#include "app/domain/orderdomain/aftersale/ledger.h"
#include "app/domain/orderdomain/fsm.h"
#include "app/service/mall/aftersale.h"
#include "app/service/mall/order.h"
#include "db/database.h"
#include "db/error.h"
#include "utility/datetime.h"
#include "utility/money/decimal.h"
#include "xerror/detailed.h"
#include "xerror/xerror.h"

namespace aftersale {
namespace {

// The pay way that refunds only whole lines.
constexpr int32_t kWholeLinesPayWay = 2;

dao::Order MembersOrder(model::Context& ctx, int64_t memberId, const std::string& orderId, bool inTrans) {
    try {
        auto& orders = service::mall::Order();
        return inTrans ? orders.GetMemberOrderTransInfo(ctx, memberId, orderId)
                       : orders.GetByOrderId(ctx, memberId, orderId);
    } catch (const std::exception&) {
        xerror::MissingIfNone(xerror::ORDER_DOES_NOT_EXIST);
    }
}

std::optional<int64_t> DecimalId(const std::string& text) {
    int64_t v = 0;
    const char* end = text.data() + text.size();
    auto [p, ec] = std::from_chars(text.data(), end, v);
    if (text.empty() || ec != std::errc() || p != end) return std::nullopt;
    return v;
}

// The status of the order (the member's, or the shop's), read with a lock held until the
// transaction ends.
std::string LockedStatus(model::Context& ctx, const std::string& orderId, std::optional<int64_t> memberId,
                         std::optional<int64_t> shopId = std::nullopt) {
    const auto& c = dao::MallOrder.Columns();
    auto status = db::Mapped([&] {
        auto q = dao::MallOrder.Ctx(ctx).Where(c.OrderId, orderId);
        if (memberId) q = q.Where(c.MemberId, *memberId);
        if (shopId) q = q.Where(c.ShopId, *shopId);
        return q.ForUpdate().Value<std::string>(c.Status);
    });
    if (!status) throw xerror::ORDER_DOES_NOT_EXIST;
    return *status;
}

money::Decimal Money(double v) { return money::Decimal::FromDouble(v); }

std::string Units(int64_t n) { return std::to_string(n) + (n == 1 ? " unit" : " units"); }

}  // namespace

void EnterAfterSale(model::Context& ctx, const std::string& orderId, const std::string& status,
                    int64_t shopId) {
    if (status != orderdomain::ORDER_WAIT_SHIP) throw xerror::UNABLE_APPLY_AFTER_SALES;
    try {
        orderdomain::NewFsm(ctx, orderId, orderdomain::ORDER_AFTER_SALE, orderdomain::ORDER_WAIT_SHIP, shopId)
            ->Call();
    } catch (const xerror::Error& e) {
        // Shipped, or applied by a concurrent request, since it was read.
        if (e == xerror::WRONG_ORDER_STATUS) throw xerror::UNABLE_APPLY_AFTER_SALES;
        throw;
    }
}

void Apply(model::Context& ctx, int64_t memberId, const std::string& orderId) {
    const dao::Order order = MembersOrder(ctx, memberId, orderId, false);
    dao::CheckNotBanned(ctx, memberId, order.MallOrder.ShopId);
    EnterAfterSale(ctx, orderId, order.MallOrder.Status, order.MallOrder.ShopId);
}

std::string CreateSalesOrder(model::Context& ctx, int64_t memberId, const std::string& orderId,
                             const std::vector<SkuInfo>& skuInfo, const std::string& reason) {
    if (skuInfo.empty()) throw xerror::MISSING_REQUEST_PARAMETER;
    const dao::Order order = MembersOrder(ctx, memberId, orderId, true);
    const auto& row = order.MallOrder;
    dao::CheckNotBanned(ctx, memberId, row.ShopId);
    if (order.OrderItem.empty()) throw xerror::WRONG_ORDER;
    if (row.Status != orderdomain::ORDER_AFTER_SALE) throw xerror::NOT_APPLIED_AFTER_SALES;

    // A SKU may stand on several lines of the order: each is asked back in turn.
    const std::map<int64_t, SkuLines> lines = BySku(order.OrderItem);
    // The quantity asked per SKU, the entries of one SKU added up, in the order first named.
    std::vector<std::pair<int64_t, int64_t>> asks;
    for (const auto& ask : skuInfo) {
        auto skuId = DecimalId(ask.SkuId);
        if (!skuId || ask.Num < 1 || !lines.count(*skuId)) throw xerror::REQUEST_PARAMETER_WRONG;
        auto same = std::find_if(asks.begin(), asks.end(), [&](const auto& a) { return a.first == *skuId; });
        if (same == asks.end())
            asks.emplace_back(*skuId, ask.Num);
        else
            same->second += ask.Num;
    }

    entity::MallAfterSales record;
    try {
        record.AfterSaleId = GenAfterSaleId();
    } catch (const std::exception&) {
        throw xerror::UNABLE_GEN_AFTER_SALE_ID;
    }
    const auto now = utility::DateTime::Now();
    record.Status = service::mall::kAfterSaleProcessing;
    record.Reason = reason;
    record.OrderId = orderId;
    record.ShopId = row.ShopId;
    record.Currency = order.TransCurrency;
    record.CreateTime = now;

    dao::MallAfterSales.Transaction(ctx, [&](model::Context& tx, db::Tx&) {
        // Creates of one order wait here for each other, so the earlier records they add up
        // include every committed one.
        if (LockedStatus(tx, orderId, memberId) != orderdomain::ORDER_AFTER_SALE)
            throw xerror::NOT_APPLIED_AFTER_SALES;
        std::vector<dao::AfterSales> earlier;
        try {
            earlier = service::mall::AfterSale().GetAllByOrderId(tx, row.ShopId, orderId);
        } catch (const xerror::Error& e) {
            if (!(e == xerror::NO_DATA)) throw;
        }
        // The earlier records laid on the lines again, oldest first, as each was laid when filed.
        std::map<int64_t, SkuLines> laid = lines;
        for (const auto& sale : earlier)
            for (const auto& item : sale.AfterSaleItem) {
                auto found = laid.find(item.SkuId);
                if (found != laid.end()) found->second.Lay(item.Num, nullptr);
            }

        std::vector<entity::MallAftersaleItems> items;
        for (const auto& [skuId, num] : asks) {
            SkuLines& sku = laid.at(skuId);
            const std::string named = "sku " + std::to_string(skuId);
            const int64_t before = sku.ReachedUnits();
            // Every line of the SKU asked back already: its amount would be asked twice (looked
            // at before the quantity).
            if (sku.AllReached())
                throw xerror::Detailed(xerror::REFUND_AMOUNT_EXCEEDS,
                              named + ": every line of it was already asked back (" + Units(before) + ")");
            if (row.PayWayId != kWholeLinesPayWay && num + before > sku.Quantity())
                throw xerror::Detailed(xerror::ITEMS_NUM_REFUND_EXCEEDS,
                              named + ": " + Units(num) + " asked, " + Units(before) + " asked before, " +
                                  Units(sku.Quantity()) + " bought");
            const int64_t left = sku.Lay(num, [&](const entity::MallOrderItems& line, int64_t asked) {
                if (row.PayWayId == kWholeLinesPayWay && asked != line.Num)
                    throw xerror::Detailed(xerror::NOT_SUPPORTED_PARTIAL_REFUND,
                                  named + " line " + std::to_string(line.Id) + ": " + Units(asked) + " of " +
                                      std::to_string(line.Num) + " asked, only whole lines go back");
                // The line goes back whole: all its units with its whole amount.
                entity::MallAftersaleItems item;
                item.AfterSaleId = record.AfterSaleId;
                item.GoodId = line.GoodId;
                item.SkuId = line.SkuId;
                item.Num = line.Num;
                item.Amount = Money(line.TotalPayment).Round().ToDouble();
                item.Title = line.Title;
                item.ImgUrl = line.ImgUrl;
                item.SkuProp = line.SkuProp;
                item.CreateTime = now;
                items.push_back(std::move(item));
            });
            // The rest lies on lines already asked back (or, for whole lines, beyond the last).
            if (left > 0) {
                if (row.PayWayId == kWholeLinesPayWay)
                    throw xerror::Detailed(xerror::NOT_SUPPORTED_PARTIAL_REFUND,
                                  named + ": " + Units(num) + " asked, its lines not asked back hold fewer");
                throw xerror::Detailed(xerror::REFUND_AMOUNT_EXCEEDS,
                              named + ": " + Units(left) + " of the " + Units(num) +
                                  " asked lie on lines already asked back (" + Units(before) + ")");
            }
        }
        service::mall::AfterSaleItem().Insert(tx, items);

        // What it is to refund, counting the records not closed: its lines' amounts, and
        // everything the payment leaves once they reach every line (freight, tax, insurance).
        std::vector<dao::AfterSales> all = earlier;
        all.push_back(dao::AfterSales{record, items});
        record.RefundAmt =
            RefundDue(order, all, LinesReached(order.OrderItem, all), all.size() - 1, NotClosed).ToDouble();
        service::mall::AfterSale().Insert(tx, record);
    });
    return record.AfterSaleId;
}

std::string SwitchSalesOrder(model::Context& ctx, int64_t shopId, const std::string& afterSaleId, bool open) {
    using namespace service::mall;
    const std::string status = open ? kAfterSaleProcessing : kAfterSaleClosed;
    db::DB().Transaction(ctx, [&](model::Context& tx, db::Tx&) {
        dao::AfterSales sale;
        try {
            sale = AfterSale().GetByAfterSaleId(tx, shopId, afterSaleId);
        } catch (const xerror::Error& e) {
            if (e == xerror::NO_DATA) return;  // none of the shop's: nothing changes
            throw;
        }
        const std::string orderId = sale.AfterSale.OrderId;
        // The order row first: the refund's notification and the creates of the order wait.
        const std::string orderStatus = LockedStatus(tx, orderId, std::nullopt, shopId);
        sale = AfterSale().GetByAfterSaleId(tx, shopId, afterSaleId);
        if (sale.AfterSale.Status == kAfterSaleFinished) return;  // refunded: stays so
        if (open) {
            // Only while the order is not shipped (or refunded): its lines can still go back.
            if (orderStatus != orderdomain::ORDER_WAIT_SHIP && orderStatus != orderdomain::ORDER_AFTER_SALE &&
                orderStatus != orderdomain::ORDER_REFUNDING)
                throw xerror::UNABLE_APPLY_AFTER_SALES;
            AfterSale().Update(tx, shopId, afterSaleId, db::Data{{"status", status}}, {kAfterSaleClosed});
            if (orderStatus == orderdomain::ORDER_WAIT_SHIP)
                orderdomain::NewFsm(tx, orderId, orderdomain::ORDER_AFTER_SALE, orderdomain::ORDER_WAIT_SHIP, shopId)
                    ->Call();
            return;
        }
        // Its refund asked of the gateway: it ends with the refund's notification (or the refusal).
        const bool asked = db::Mapped([&] {
            return dao::MallRefundRequest.Ctx(tx)
                       .Where(dao::MallRefundRequest.Columns().AfterSaleId, afterSaleId)
                       .Count() > 0;
        });
        if (asked && orderStatus == orderdomain::ORDER_REFUNDING) throw xerror::WRONG_ORDER_STATUS;
        AfterSale().Update(tx, shopId, afterSaleId, db::Data{{"status", status}}, {kAfterSaleProcessing});
        if (orderStatus != orderdomain::ORDER_AFTER_SALE) return;
        for (const auto& other : AfterSale().GetAllByOrderId(tx, shopId, orderId))
            if (other.AfterSale.AfterSaleId != afterSaleId && other.AfterSale.Status == kAfterSaleProcessing)
                return;  // another one is open: the order stays in after-sale
        // Nothing open any more: the order can be shipped again.
        orderdomain::NewFsm(tx, orderId, orderdomain::ORDER_WAIT_SHIP, orderdomain::ORDER_AFTER_SALE, shopId)->Call();
    });
    return status;
}

std::vector<dao::AfterSales> ListSalesOrders(model::Context& ctx, int64_t memberId, int64_t shopId,
                                             const std::string& orderId) {
    MembersOrder(ctx, memberId, orderId, false);
    return service::mall::AfterSale().GetAllByOrderId(ctx, shopId, orderId);
}

}  // namespace aftersale
