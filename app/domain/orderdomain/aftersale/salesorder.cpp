#include "app/domain/orderdomain/aftersale/salesorder.h"

#include <charconv>
#include <map>
#include <optional>
#include <set>
#include <utility>

#include "app/dao/mall_after_sales.h"
#include "app/dao/mall_order.h"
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
    EnterAfterSale(ctx, orderId, order.MallOrder.Status, order.MallOrder.ShopId);
}

std::string CreateSalesOrder(model::Context& ctx, int64_t memberId, const std::string& orderId,
                             const std::vector<SkuInfo>& skuInfo, const std::string& reason) {
    if (skuInfo.empty()) throw xerror::MISSING_REQUEST_PARAMETER;
    const dao::Order order = MembersOrder(ctx, memberId, orderId, true);
    const auto& row = order.MallOrder;
    if (order.OrderItem.empty()) throw xerror::WRONG_ORDER;
    if (row.Status != orderdomain::ORDER_AFTER_SALE) throw xerror::NOT_APPLIED_AFTER_SALES;

    std::map<int64_t, const entity::MallOrderItems*> lines;
    for (const auto& it : order.OrderItem) lines[it.SkuId] = &it;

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

        std::vector<entity::MallAftersaleItems> items;
        std::set<int64_t> seen;
        money::Decimal sum;
        for (const auto& ask : skuInfo) {
            auto skuId = DecimalId(ask.SkuId);
            if (!skuId || !seen.insert(*skuId).second || ask.Num < 1) throw xerror::REQUEST_PARAMETER_WRONG;
            auto found = lines.find(*skuId);
            if (found == lines.end()) throw xerror::REQUEST_PARAMETER_WRONG;
            const auto& line = *found->second;
            const money::Decimal total = Money(line.TotalPayment);
            const money::Decimal amount = total.Round();
            const auto before = earlier.find(*skuId);
            const money::Decimal askedBefore =
                before == earlier.end() ? money::Decimal() : before->second.Amount;
            const int64_t numBefore = before == earlier.end() ? 0 : before->second.Num;
            if ((askedBefore + total).Round() > total) throw xerror::REFUND_AMOUNT_EXCEEDS;
            if (row.PayWayId == kWholeLinesPayWay) {
                if (ask.Num != line.Num) throw xerror::NOT_SUPPORTED_PARTIAL_REFUND;
            } else if (ask.Num + numBefore > line.Num) {
                throw xerror::ITEMS_NUM_REFUND_EXCEEDS;
            }
            entity::MallAftersaleItems item;
            item.AfterSaleId = record.AfterSaleId;
            item.GoodId = line.GoodId;
            item.SkuId = line.SkuId;
            item.Num = ask.Num;
            item.Amount = amount.ToDouble();
            item.Title = line.Title;
            item.ImgUrl = line.ImgUrl;
            item.SkuProp = line.SkuProp;
            item.CreateTime = now;
            items.push_back(std::move(item));
            sum = (sum + amount).Round();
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
