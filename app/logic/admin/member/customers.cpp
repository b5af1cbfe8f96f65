// sMember's operations on the shop's customers (storefront members).
#include "app/dao/mall_order.h"
#include "app/logic/admin/member/member.h"
#include "db/error.h"

namespace logic::admin {
namespace {

db::Model OrdersOf(model::Context& ctx, int64_t memberId, int64_t shopId) {
    const auto& c = dao::MallOrderDao::columns;
    return dao::MallOrder.Ctx(ctx).Where(c.MemberId, memberId).Where(c.ShopId, shopId);
}

}  // namespace

int64_t sMember::GetMemberOrderCount(model::Context& ctx, int64_t memberId, int64_t shopId) {
    return db::Mapped([&] { return OrdersOf(ctx, memberId, shopId).Count(); });
}

double sMember::GetMemberOrderTotalAmount(model::Context& ctx, int64_t memberId, int64_t shopId) {
    return db::Mapped([&] { return OrdersOf(ctx, memberId, shopId).Sum(dao::MallOrderDao::columns.Payment); });
}

}  // namespace logic::admin
