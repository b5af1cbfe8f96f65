/*
 * Reads payment method rows by currency, by pay way, or by both, ordered by ascending id so that
 * results keep a stable order. The two list reads pass their rows through NonEmpty, so their
 * callers never receive an empty list.
 */
#include "app/logic/mall/pmethod/pmethod.h"

#include "app/dao/mall_payment_method.h"
#include "db/error.h"
#include "xerror/xerror.h"

namespace logic::mall {
namespace {

// Takes the rows by value and hands them back, so it can wrap a query directly in a return
// statement.
std::vector<entity::MallPaymentMethod> NonEmpty(std::vector<entity::MallPaymentMethod> rows) {
    if (rows.empty()) throw xerror::NO_DATA;
    return rows;
}

}  // namespace

std::vector<entity::MallPaymentMethod> sPaymentMethod::GetByTransCurrency(model::Context& ctx,
                                                                          const std::string& currency) {
    const auto& c = dao::MallPaymentMethod.Columns();
    return NonEmpty(db::Mapped([&] {
        return dao::MallPaymentMethod.Ctx(ctx)
            .Where(c.TransCurrency, currency)
            .OrderAsc(c.Id)
            .All<entity::MallPaymentMethod>();
    }));
}

// Both conditions must hold: the rows belong to this pay way and also carry this currency.
std::vector<entity::MallPaymentMethod> sPaymentMethod::GetTransCurrenciesByPayWayId(
    model::Context& ctx, const std::string& currency, int64_t payWayId) {
    const auto& c = dao::MallPaymentMethod.Columns();
    return NonEmpty(db::Mapped([&] {
        return dao::MallPaymentMethod.Ctx(ctx)
            .Where(c.PayWayId, payWayId)
            .Where(c.TransCurrency, currency)
            .OrderAsc(c.Id)
            .All<entity::MallPaymentMethod>();
    }));
}

// Several rows may share a pay way, one per currency for example; the ordering puts the lowest id
// first.
entity::MallPaymentMethod sPaymentMethod::GetByPayWayId(model::Context& ctx, int64_t payWayId) {
    const auto& c = dao::MallPaymentMethod.Columns();
    return db::Mapped([&] {
        return dao::MallPaymentMethod.Ctx(ctx)
            .Where(c.PayWayId, payWayId)
            .OrderAsc(c.Id)
            .One<entity::MallPaymentMethod>();
    });
}

}  // namespace logic::mall
