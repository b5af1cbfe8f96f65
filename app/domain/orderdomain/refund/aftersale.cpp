#include "app/domain/orderdomain/refund/aftersale.h"

#include <optional>
#include <stdexcept>
#include <string>

#include "app/dao/mall_refund_request.h"
#include "app/domain/orderdomain/aftersale/ledger.h"
#include "app/domain/orderdomain/fsm.h"
#include "app/domain/orderdomain/notify/notify.h"
#include "app/domain/orderdomain/refund/refund.h"
#include "app/model/entity/mall_refund_request.h"
#include "app/service/admin/shop.h"
#include "app/service/mall/aftersale.h"
#include "app/service/mall/order.h"
#include "app/service/mall/prepay.h"
#include "app/service/redisservice/redisservice.h"
#include "db/database.h"
#include "db/error.h"
#include "utility/datetime.h"
#include "utility/logger.h"
#include "utility/timeutil/timeutil.h"
#include "xerror/xerror.h"

namespace refund {

namespace {

// The re-drive run's lock, renewed after every refund asked again.
constexpr int64_t kRefundRedriveRunTtl = 60;

const auto& Asked() { return dao::MallRefundRequest.Columns(); }

// Records that the refund of the after-sale is asked for (in the caller's transaction, with the
// order's step to ORDER_REFUNDING): until its notification removes the record, the re-drive
// asks again under the same refund number.
void RecordAsked(model::Context& tx, const entity::MallAfterSales& sale) {
    db::Mapped([&] {
        dao::MallRefundRequest.Ctx(tx).Where(Asked().AfterSaleId, sale.AfterSaleId).Delete();
        entity::MallRefundRequest asked;
        asked.AfterSaleId = sale.AfterSaleId;
        asked.OrderId = sale.OrderId;
        asked.ShopId = sale.ShopId;
        asked.CreateTime = timeutil::NowUTC();
        dao::MallRefundRequest.Ctx(tx).Insert(asked);
    });
}

// The gateway surely did not take the refund: the order goes back to ORDER_AFTER_SALE (only
// from ORDER_REFUNDING) for the merchant to refund again, and the record goes, together.
void SetBack(model::Context& ctx, const entity::MallAfterSales& sale, const std::string& why) {
    try {
        db::DB().Transaction(ctx, [&](model::Context& tx, db::Tx&) {
            orderdomain::NewFsm(tx, sale.OrderId, orderdomain::ORDER_AFTER_SALE, orderdomain::ORDER_REFUNDING,
                                sale.ShopId)
                ->Call();
            db::Mapped([&] {
                dao::MallRefundRequest.Ctx(tx).Where(Asked().AfterSaleId, sale.AfterSaleId).Delete();
            });
        });
    } catch (const std::exception& back) {
        utility::Error("refund of after-sale " + sale.AfterSaleId + " declined (" + why + "), order " +
                       sale.OrderId + " left in ORDER_REFUNDING: " + back.what());
    }
}

// The order moved on (refunded, or set back): nothing is to be asked any more.
void Forget(model::Context& ctx, const std::string& afterSaleId) {
    db::Mapped([&] { dao::MallRefundRequest.Ctx(ctx).Where(Asked().AfterSaleId, afterSaleId).Delete(); });
}

// Asks the gateway again for one recorded refund; answers whether it was sent.
bool Redrive(model::Context& ctx, const entity::MallRefundRequest& asked) {
    dao::Order order;
    try {
        order = service::mall::Order().GetOrderTransInfo(ctx, asked.OrderId);
    } catch (const xerror::Error& e) {
        if (e != xerror::NO_DATA) throw;
        Forget(ctx, asked.AfterSaleId);
        return false;
    }
    if (order.MallOrder.Status != orderdomain::ORDER_REFUNDING || order.MallOrder.ShopId != asked.ShopId) {
        Forget(ctx, asked.AfterSaleId);
        return false;
    }
    dao::AfterSales sale = service::mall::AfterSale().GetByAfterSaleId(ctx, asked.ShopId, asked.AfterSaleId);
    entity::MallShops shop = service::admin::Shop().GetByShopId(ctx, asked.ShopId);
    Provider provider = NewProvider(sale, shop);
    provider.Prepare();
    // Asked again from now: a pass that dies while sending does not ask at once once more.
    db::Mapped([&] {
        dao::MallRefundRequest.Ctx(ctx)
            .Where(Asked().AfterSaleId, asked.AfterSaleId)
            .Update(db::Data{{"create_time", timeutil::NowUTC()}});
    });
    try {
        provider.Send();
    } catch (const Declined& e) {
        utility::Error("refund of after-sale " + asked.AfterSaleId + " asked again and declined: " + e.what());
        SetBack(ctx, sale.AfterSale, e.what());
        return false;
    }
    utility::Info("refund of after-sale " + asked.AfterSaleId + " of order " + asked.OrderId + " asked again");
    return true;
}

}  // namespace

std::string RefundAfterSale(model::Context& ctx, int64_t shopId, const std::string& afterSaleId) {
    dao::AfterSales sale = service::mall::AfterSale().GetByAfterSaleId(ctx, shopId, afterSaleId);
    if (sale.AfterSale.Status != service::mall::kAfterSaleProcessing)
        throw std::runtime_error(kAfterSaleDone);

    dao::Order order;
    try {
        order = service::mall::Order().GetOrderTransInfo(ctx, sale.AfterSale.OrderId);
    } catch (const std::exception&) {
        throw std::runtime_error(kOrderUnconfirmed);
    }
    if (order.MallOrder.ShopId != shopId) throw std::runtime_error(kOrderUnconfirmed);
    const std::string orderId = order.MallOrder.OrderId;
    if (order.MallOrder.Status != orderdomain::ORDER_AFTER_SALE) throw std::runtime_error(kNotAfterSaleOrder);

    entity::MallShops shop;
    try {
        shop = service::admin::Shop().GetByShopId(ctx, order.MallOrder.ShopId);
    } catch (const std::exception&) {
        xerror::MissingUnlessBusy(xerror::SHOP_DOES_NOT_EXIST);
    }
    service::mall::Prepay().GetPrepayDetailsByDetailID(ctx, orderId);

    // What it refunds now, after the records already refunded (ledger.h); the stored amount
    // follows, so the gateway, a re-drive and the order's sums agree.
    const auto records = service::mall::AfterSale().GetAllByOrderId(ctx, shopId, orderId);
    size_t which = records.size();
    for (size_t i = 0; i < records.size(); ++i)
        if (records[i].AfterSale.AfterSaleId == afterSaleId) which = i;
    if (which == records.size()) throw xerror::NO_DATA;
    const money::Decimal due = aftersale::RefundDue(
        order, records, aftersale::LinesReached(order.OrderItem, records), which, aftersale::FinishedOnly);
    sale.AfterSale.RefundAmt = due.ToDouble();
    const db::Data amount{{"refund_amt", sale.AfterSale.RefundAmt}};

    // Nothing to pay back (lines of no amount, or the payment given back already): no gateway.
    if (!due.IsNegative() && due.IsZero()) {
        db::DB().Transaction(ctx, [&](model::Context& tx, db::Tx&) {
            service::mall::AfterSale().Update(tx, shopId, afterSaleId, amount, {service::mall::kAfterSaleProcessing});
            if (!notify::CompleteRefund(tx, order, order.MallOrder.MemberId, afterSaleId, timeutil::NowUTC(),
                                        orderdomain::ORDER_AFTER_SALE))
                throw std::runtime_error(kNotAfterSaleOrder);
        });
        return orderId;
    }

    Provider provider = NewProvider(sale, shop);
    provider.Prepare();

    try {
        db::DB().Transaction(ctx, [&](model::Context& tx, db::Tx&) {
            orderdomain::NewNextFsm(tx, orderId, orderdomain::ORDER_AFTER_SALE, shopId)->Call();
            service::mall::AfterSale().Update(tx, shopId, afterSaleId, amount, {service::mall::kAfterSaleProcessing});
            RecordAsked(tx, sale.AfterSale);
        });
    } catch (const xerror::Error& e) {
        // Another refund (or any other change) moved the order first.
        if (e == xerror::WRONG_ORDER_STATUS) throw std::runtime_error(kNotAfterSaleOrder);
        throw;
    }

    try {
        provider.Send();
    } catch (const Declined& e) {
        SetBack(ctx, sale.AfterSale, e.what());
        throw;
    } catch (const std::exception& e) {
        utility::Error("refund of after-sale " + afterSaleId + " may have reached the gateway, order " +
                       orderId + " stays ORDER_REFUNDING: " + e.what());
        throw;
    }
    return orderId;
}

int64_t RedriveRefunds(model::Context& ctx) {
    std::optional<redisservice::LockGuard> lock;
    try {
        lock.emplace(redisservice::RedisService(), kRefundRedriveLock, kRefundRedriveRunTtl);
    } catch (const xerror::Error& e) {
        if (e == xerror::LOCK_IN_USE) return 0;
        throw;
    }
    const auto due = db::Mapped([&] {
        return dao::MallRefundRequest.Ctx(ctx)
            .WhereLTE(Asked().CreateTime, utility::DateTime::FromUnix(timeutil::NowUTC().unix - kRefundRedriveAge))
            .OrderAsc(Asked().CreateTime)
            .Limit(kRefundRedrivePage)
            .All<entity::MallRefundRequest>();
    });
    int64_t sent = 0;
    for (const auto& asked : due) {
        try {
            if (Redrive(ctx, asked)) ++sent;
        } catch (const std::exception& e) {
            utility::Error("refund of after-sale " + asked.AfterSaleId + " of order " + asked.OrderId +
                           " still waits for the gateway, asking again failed: " + e.what());
        }
        if (!lock->Renew(kRefundRedriveRunTtl)) break;
    }
    return sent;
}

}  // namespace refund
