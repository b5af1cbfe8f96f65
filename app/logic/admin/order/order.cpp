#include "app/logic/admin/order/order.h"

#include <map>
#include <stdexcept>

#include "app/dao/mall_order_insured.h"
#include "app/dao/mall_order_items.h"
#include "app/dao/mall_prepay_details.h"
#include "app/dao/mall_push_order_logs.h"
#include "app/model/entity/mall_prepay_details.h"
#include "app/domain/orderdomain/fsm.h"
#include "app/service/admin/waybillexp.h"
#include "app/service/mall/order.h"
#include "db/error.h"
#include "utility/money/decimal.h"
#include "utility/record/bind.h"
#include "utility/record/record_json.h"
#include "utility/timeutil/timeutil.h"
#include "xerror/xerror.h"

namespace logic::admin {
namespace {

// Most parts an "in" condition may list.
constexpr size_t kMaxInParts = 10;

std::vector<std::string> SplitComma(const std::string& text) {
    std::vector<std::string> parts;
    size_t from = 0;
    for (;;) {
        size_t at = text.find(',', from);
        parts.push_back(text.substr(from, at == std::string::npos ? std::string::npos : at - from));
        if (at == std::string::npos) return parts;
        from = at + 1;
    }
}

// The model narrowed by one condition; its value bound, its operator a fixed comparison.
db::Model Apply(const db::Model& m, const input::WithCond& c) {
    const db::Value v = dao::MallOrder.FilterFields().Parse(c.Field, c.Value, db::NameInText::Field);
    const std::string& op = c.Operator;
    if (op == "eq") return m.Where(c.Field, v);
    if (op == "gt") return m.WhereGT(c.Field, v);
    if (op == "lt") return m.WhereLT(c.Field, v);
    if (op == "gte") return m.WhereGTE(c.Field, v);
    if (op == "lte") return m.WhereLTE(c.Field, v);
    if (op == "like") return m.WhereLike(c.Field, "%" + c.Value + "%", db::Like::Pattern);
    if (op == "llike") return m.WhereLike(c.Field, "%" + c.Value, db::Like::Pattern);
    if (op == "rlike") return m.WhereLike(c.Field, c.Value + "%", db::Like::Pattern);
    if (op == "in") {
        auto parts = SplitComma(c.Value);
        if (parts.size() == 1) throw std::runtime_error(c.Field + "字段条件值唯一,请合理选择条件符");
        if (parts.size() > kMaxInParts) throw std::runtime_error(c.Field + "字段条件值过多,拒绝此查询");
        return m.WhereIn(c.Field, parts);
    }
    throw std::runtime_error("条件符不支持:" + op);
}

void CheckPaging(const input::OrderPagingCond& cond) {
    auto errors = rec::Validate<input::OrderPagingCond>(rec::ToJson(cond));
    if (!errors.empty()) throw std::runtime_error(errors.front().message);
}

// The prepay details of these orders by order id, read at once.
std::map<std::string, entity::MallPrepayDetails> DetailsOf(model::Context& ctx,
                                                           const std::vector<std::string>& ids) {
    std::map<std::string, entity::MallPrepayDetails> out;
    if (ids.empty()) return out;
    auto rows = db::Mapped([&] {
        return dao::MallPrepayDetails.Ctx(ctx)
            .WhereIn(dao::MallPrepayDetails.Columns().DetailId, ids)
            .All<entity::MallPrepayDetails>();
    });
    for (auto& r : rows) out.emplace(r.DetailId, std::move(r));
    return out;
}

double Scaled(double value, const money::Decimal& rate, bool truncate = false) {
    auto v = money::Decimal::FromDouble(value) * rate;
    return (truncate ? v.Truncate(2) : v.Round(2)).ToDouble();
}

}  // namespace

entity::MallOrder sOrder::GetByOrderId(model::Context& ctx, const std::string& orderId) {
    return db::Mapped([&] {
        return dao::MallOrder.Ctx(ctx)
            .Where(dao::MallOrder.Columns().OrderId, orderId)
            .One<entity::MallOrder>();
    });
}

std::pair<std::vector<dao::Order>, int64_t> sOrder::Query(model::Context& ctx, int64_t shopId,
                                                          const input::OrderPagingCond* cond) {
    if (!cond) throw std::runtime_error("分页条件为空");
    if (!cond->Asc.empty() && !cond->Desc.empty()) throw std::runtime_error("排序字段只能有一个");
    CheckPaging(*cond);
    const auto& c = dao::MallOrder.Columns();
    // The caller's shop always holds; a "shop_id" condition can only narrow it.
    db::Model m = dao::MallOrder.Ctx(ctx).Where(c.ShopId, shopId);
    for (const auto& w : cond->Conds) {
        try {
            m = Apply(m, w);
        } catch (const db::FilterRefused& e) {
            throw std::runtime_error(e.what());
        }
    }
    const int64_t total = db::Mapped([&] { return m.Count(); });
    if (!cond->Asc.empty()) m = m.OrderAsc(cond->Asc);
    if (!cond->Desc.empty()) m = m.OrderDesc(cond->Desc);
    m = m.OrderDesc(c.Id);  // rows of one time stay in a fixed order across pages
    auto rows = db::Mapped([&] { return m.Page(cond->PageNo, cond->Rows).All<entity::MallOrder>(); });
    if (rows.empty()) throw xerror::NO_DATA;

    std::vector<std::string> ids;
    for (const auto& r : rows) ids.push_back(r.OrderId);
    auto items = db::Mapped([&] {
        return dao::MallOrderItems.Ctx(ctx)
            .WhereIn(dao::MallOrderItems.Columns().OrderId, ids)
            .OrderAsc(dao::MallOrderItems.Columns().Id)
            .All<entity::MallOrderItems>();
    });
    auto details = DetailsOf(ctx, ids);
    std::map<std::string, std::vector<entity::MallOrderItems>> itemsOf;
    for (auto& it : items) itemsOf[it.OrderId].push_back(std::move(it));

    std::vector<dao::Order> list;
    list.reserve(rows.size());
    for (auto& r : rows) {
        dao::Order o;
        o.MallOrder = std::move(r);
        if (auto f = itemsOf.find(o.MallOrder.OrderId); f != itemsOf.end())
            o.OrderItem = std::move(f->second);
        // An order without prepay detail (an imported one) keeps its own currency.
        if (auto d = details.find(o.MallOrder.OrderId); d != details.end()) {
            o.MallOrder.Currency = d->second.QuoteCurrency;
            o.TransCurrency = d->second.TransCurrency;
            o.TransAmount = d->second.TransAmount;
        }
        list.push_back(std::move(o));
    }
    return {std::move(list), total};
}

std::vector<entity::MallPushOrderLogs> sOrder::OrderPushLog(model::Context& ctx, const std::string& orderId) {
    const auto& c = dao::MallPushOrderLogs.Columns();
    return dao::MallPushOrderLogs.Ctx(ctx)
        .Where(c.OrderId, orderId)
        .OrderDesc(c.CreateTime)
        .OrderDesc(c.Id)
        .All<entity::MallPushOrderLogs>();
}

dao::Order sOrder::OrderPush(model::Context& ctx, const std::string& orderId) {
    return service::mall::Order().PushOrder(ctx, orderId);
}

std::pair<std::vector<entity::MallOrderInsured>, int64_t> sOrder::OrderInsure(model::Context& ctx,
                                                                              const std::string& orderId) {
    const auto& c = dao::MallOrderInsured.Columns();
    auto q = dao::MallOrderInsured.Ctx(ctx).Where(c.OrderId, orderId);
    int64_t count = 0;
    try {
        count = q.Count();
    } catch (const db::DbError&) {
        count = 0;
    }
    return {q.OrderDesc(c.CreateTime).OrderDesc(c.Id).All<entity::MallOrderInsured>(), count};
}

std::optional<entity::MallOrderItems> sOrder::GetOrderItemByOrderId(model::Context& ctx,
                                                                    const std::string& orderId,
                                                                    int64_t goodId, int64_t skuId) {
    const auto& c = dao::MallOrderItems.Columns();
    return dao::MallOrderItems.Ctx(ctx)
        .Where(c.OrderId, orderId)
        .Where(c.GoodId, goodId)
        .Where(c.SkuId, skuId)
        .First<entity::MallOrderItems>();
}

dao::Order sOrder::GetMemberOrderTransInfo(model::Context& ctx, int64_t memberId,
                                           const std::string& orderId) {
    auto detail = db::Mapped([&] {
        return dao::MallPrepayDetails.Ctx(ctx)
            .Where(dao::MallPrepayDetails.Columns().DetailId, orderId)
            .First<entity::MallPrepayDetails>();
    });
    if (!detail) throw xerror::NO_DATA;
    const auto& c = dao::MallOrder.Columns();
    auto row = db::Mapped([&] {
        return dao::MallOrder.Ctx(ctx)
            .Where(c.OrderId, orderId)
            .Where(c.MemberId, memberId)
            .First<entity::MallOrder>();
    });
    if (!row) throw xerror::NO_DATA;
    dao::Order o;
    o.MallOrder = std::move(*row);
    o.OrderItem = dao::MallOrderItems.OfOrder(ctx, orderId);
    const auto rate = money::Decimal::FromDouble(detail->ExchangeRate);
    o.MallOrder.PostFee = Scaled(o.MallOrder.PostFee, rate);
    o.MallOrder.Payment = detail->TransAmount;
    o.TransAmount = detail->TransAmount;
    o.TransCurrency = detail->TransCurrency;
    for (auto& it : o.OrderItem) {
        it.Price = Scaled(it.Price, rate);
        it.TotalPayment = Scaled(it.TotalPayment, rate);
        it.TaxFee = Scaled(it.TaxFee, rate);
        it.Discount = Scaled(it.Discount, rate, true);
    }
    return o;
}

input::ShipModel sOrder::Ship(model::Context& ctx, int64_t shopId, const input::ShipInput& in) {
    input::ShipModel out;
    out.OrderId = in.OrderId;
    const auto& c = dao::MallOrder.Columns();
    dao::MallOrder.Transaction(ctx, [&](model::Context& tx, db::Tx&) {
        // The row stays locked to the end: shipments of one order run one after the other.
        auto order = db::Mapped([&] {
            return dao::MallOrder.Ctx(tx).Where(c.OrderId, in.OrderId).ForUpdate().First<entity::MallOrder>();
        });
        if (!order || order->ShopId != shopId) throw xerror::NO_DATA;
        if (order->Status != orderdomain::ORDER_WAIT_SHIP) throw xerror::WRONG_ORDER_STATUS;
        const auto now = timeutil::NowUTC();
        out.ShipTime = now.Format();
        out.Status = order->Status;
        if (in.IsUpdate) {
            db::Data cols;
            cols.Set(c.Status, std::string(orderdomain::ORDER_WAIT_RECEIPT));
            cols.Set(c.LogisticsName, in.LogisticsName);
            cols.Set(c.ShipmentId, in.ShipmentId);
            cols.Set(c.ShipTime, now);
            if (service::mall::Order().UpdateByOrderId(tx, in.OrderId, cols, shopId,
                                                       std::string(orderdomain::ORDER_WAIT_SHIP)) == 0)
                throw xerror::WRONG_ORDER_STATUS;
            out.Status = orderdomain::ORDER_WAIT_RECEIPT;
        }
        do_::MallOrderWaybillExpress q;
        q.OrderId = in.OrderId;
        q.ShopId = shopId;
        q.ShippingCode = in.ShipmentId;
        try {
            service::admin::WayBillExp().Get(tx, q);
            return;
        } catch (const xerror::Error&) {
            // none yet (or the lookup failed): store it; the unique key keeps it single
        }
        q.ShippingCorp = in.LogisticsName;
        q.IsMain = 1;
        q.Sort = 0;
        q.Data = "";
        q.CreateTime = now;
        try {
            service::admin::WayBillExp().Save(tx, q);
        } catch (const xerror::Error& e) {
            if (!(e == xerror::DATA_EXISTS)) throw;
        }
    });
    return out;
}

void sOrder::ApplyAfterSale(model::Context& ctx, int64_t shopId, const std::string& orderId) {
    entity::MallOrder order;
    try {
        order = GetByOrderId(ctx, orderId);
    } catch (const xerror::Error&) {
        throw xerror::ORDER_DOES_NOT_EXIST;
    }
    if (order.ShopId != shopId) throw xerror::ORDER_DOES_NOT_EXIST;
    if (order.Status != orderdomain::ORDER_WAIT_SHIP) throw xerror::UNABLE_APPLY_AFTER_SALES;
    try {
        orderdomain::NewFsm(ctx, orderId, orderdomain::ORDER_AFTER_SALE, orderdomain::ORDER_WAIT_SHIP, shopId)
            ->Call();
    } catch (const xerror::Error& e) {
        // Another call moved the order on between the read and the write.
        if (e == xerror::WRONG_ORDER_STATUS) throw xerror::UNABLE_APPLY_AFTER_SALES;
        throw;
    }
}

}  // namespace logic::admin
