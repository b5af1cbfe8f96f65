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
#include "app/dao/shop_customer.h"
#include "app/domain/orderdomain/aftersale/aftersale.h"
#include "app/domain/orderdomain/fsm.h"
#include "app/service/mall/aftersale.h"
#include "app/service/mall/order.h"
#include "db/database.h"
#include "db/error.h"
#include "utility/datetime.h"
#include "utility/money/decimal.h"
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

// The status of the member's order, read with a lock held until the transaction ends.
std::string LockedStatus(model::Context& ctx, int64_t memberId, const std::string& orderId) {
    const auto& c = dao::MallOrder.Columns();
    auto status = db::Mapped([&] {
        return dao::MallOrder.Ctx(ctx)
            .Where(c.MemberId, memberId)
            .Where(c.OrderId, orderId)
            .ForUpdate()
            .Value<std::string>(c.Status);
    });
    if (!status) throw xerror::ORDER_DOES_NOT_EXIST;
    return *status;
}

money::Decimal Money(double v) { return money::Decimal::FromDouble(v); }

// The order lines of one SKU, in row order, with the units of each that can still be asked
// back. A line carries its whole amount however few of its units are asked, so a line with an
// amount is done once a record reached it; a line without one keeps its units not yet asked.
struct SkuLines {
    std::vector<const entity::MallOrderItems*> lines;
    std::vector<int64_t> free;
    void Add(const entity::MallOrderItems* line) {
        lines.push_back(line);
        free.push_back(line->Num);
    }
    int64_t Quantity() const {
        int64_t n = 0;
        for (const auto* l : lines) n += l->Num;
        return n;
    }
    // Every line has an amount and is done.
    bool AmountsTaken() const {
        for (size_t i = 0; i < lines.size(); ++i)
            if (free[i] > 0 || Money(lines[i]->TotalPayment).Round().IsZero()) return false;
        return true;
    }
    // Lays `num` units on the lines row by row, calling `reached(line, units)` for each line
    // reached; answers the units that found no line.
    template <class F>
    int64_t Lay(int64_t num, F&& reached) {
        for (size_t i = 0; i < lines.size() && num > 0; ++i) {
            if (free[i] == 0) continue;
            const int64_t take = std::min(num, free[i]);
            reached(*lines[i], take);
            num -= take;
            free[i] = Money(lines[i]->TotalPayment).Round().IsZero() ? free[i] - take : 0;
        }
        return num;
    }
};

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
    std::vector<const entity::MallOrderItems*> rows;
    for (const auto& it : order.OrderItem) rows.push_back(&it);
    std::stable_sort(rows.begin(), rows.end(), [](const auto* a, const auto* b) { return a->Id < b->Id; });
    std::map<int64_t, SkuLines> lines;
    for (const auto* it : rows) lines[it->SkuId].Add(it);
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
        if (LockedStatus(tx, memberId, orderId) != orderdomain::ORDER_AFTER_SALE)
            throw xerror::NOT_APPLIED_AFTER_SALES;
        std::map<int64_t, service::mall::AfterSalesGoodsInfo> earlier;
        money::Decimal earlierTotal;
        try {
            std::tie(earlier, earlierTotal) =
                service::mall::AfterSale().GetRefundDetailsByOrderId(tx, row.ShopId, orderId);
        } catch (const xerror::Error& e) {
            if (!(e == xerror::NO_DATA)) throw;
        }

        // The earlier records laid on the lines again, oldest first, as each was laid when filed.
        std::map<int64_t, SkuLines> laid = lines;
        if (!earlier.empty()) {
            for (const auto& sale : service::mall::AfterSale().GetAllByOrderId(tx, row.ShopId, orderId)) {
                std::map<int64_t, int64_t> asked;
                for (const auto& item : sale.AfterSaleItem) asked[item.SkuId] += item.Num;
                for (const auto& [skuId, num] : asked) {
                    auto found = laid.find(skuId);
                    if (found != laid.end()) found->second.Lay(num, [](const auto&, int64_t) {});
                }
            }
        }

        std::vector<entity::MallAftersaleItems> items;
        money::Decimal sum;
        for (const auto& [skuId, num] : asks) {
            SkuLines& sku = laid.at(skuId);
            const auto before = earlier.find(skuId);
            const int64_t numBefore = before == earlier.end() ? 0 : before->second.Num;
            // Every line of the SKU asked back already: its amount would be asked twice (looked
            // at before the quantity).
            if (sku.AmountsTaken()) throw xerror::REFUND_AMOUNT_EXCEEDS;
            if (row.PayWayId != kWholeLinesPayWay && num + numBefore > sku.Quantity())
                throw xerror::ITEMS_NUM_REFUND_EXCEEDS;
            const int64_t left = sku.Lay(num, [&](const entity::MallOrderItems& line, int64_t take) {
                if (row.PayWayId == kWholeLinesPayWay && take != line.Num) throw xerror::NOT_SUPPORTED_PARTIAL_REFUND;
                const money::Decimal amount = Money(line.TotalPayment).Round();
                entity::MallAftersaleItems item;
                item.AfterSaleId = record.AfterSaleId;
                item.GoodId = line.GoodId;
                item.SkuId = line.SkuId;
                item.Num = static_cast<int32_t>(take);
                item.Amount = amount.ToDouble();
                item.Title = line.Title;
                item.ImgUrl = line.ImgUrl;
                item.SkuProp = line.SkuProp;
                item.CreateTime = now;
                items.push_back(std::move(item));
                sum = (sum + amount).Round();
            });
            // The rest lies on lines already asked back (or, for whole lines, beyond the last).
            if (left > 0)
                throw row.PayWayId == kWholeLinesPayWay ? xerror::NOT_SUPPORTED_PARTIAL_REFUND
                                                        : xerror::REFUND_AMOUNT_EXCEEDS;
        }
        service::mall::AfterSaleItem().Insert(tx, items);

        money::Decimal refund = (sum + earlierTotal).Round();
        money::Decimal orderTotal;
        for (const auto& it : order.OrderItem) orderTotal = (orderTotal + Money(it.TotalPayment)).Round();
        // Every line asked back: the order's whole payment, freight, tax and insurance with it.
        if (orderTotal == refund) refund = Money(row.Payment);
        record.RefundAmt = refund.ToDouble();
        service::mall::AfterSale().Insert(tx, record);
    });
    return record.AfterSaleId;
}

std::vector<dao::AfterSales> ListSalesOrders(model::Context& ctx, int64_t memberId, int64_t shopId,
                                             const std::string& orderId) {
    MembersOrder(ctx, memberId, orderId, false);
    return service::mall::AfterSale().GetAllByOrderId(ctx, shopId, orderId);
}

}  // namespace aftersale
