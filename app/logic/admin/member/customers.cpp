// sMember's operations on the shop's customers (storefront members) and the blacklists.
#include <algorithm>
#include <unordered_map>

#include "app/com/jwt/jwt.h"
#include "app/dao/mall_members.h"
#include "app/dao/mall_order.h"
#include "app/dao/mall_shop_member.h"
#include "app/logic/admin/member/member.h"
#include "app/logic/admin/member_tag/customers.h"
#include "db/database.h"
#include "db/error.h"
#include "db/slices.h"
#include "utility/datetime.h"
#include "xerror/xerror.h"

namespace logic::admin {
namespace {

db::Model OrdersOf(model::Context& ctx, int64_t memberId, int64_t shopId) {
    const auto& c = dao::MallOrderDao::columns;
    return dao::MallOrder.Ctx(ctx).Where(c.MemberId, memberId).Where(c.ShopId, shopId);
}

// Member rows as the console may see them: without the password hash and its salt.
constexpr const char* kCustomerColumns =
    "member_id, nick, last_name, first_name, email, phone, avatar, create_time, last_ip, is_banned, "
    "email_verify_status";

// One summary per id, in order (duplicates kept); a missing member gives an empty summary.
std::vector<input::MemberSummaryModel> Summaries(model::Context& ctx, const std::vector<int64_t>& order) {
    if (order.empty()) return {};
    const auto& c = dao::MallMembersDao::columns;
    std::vector<entity::MallMembers> rows = db::Mapped([&] {
        return db::ReadInSlices(order, [&](const std::vector<int64_t>& part) {
            return dao::MallMembers.Ctx(ctx)
                .Fields("member_id, nick, email, create_time")
                .WhereIn(c.MemberId, part)
                .All<entity::MallMembers>();
        });
    });
    std::unordered_map<int64_t, const entity::MallMembers*> byId;
    for (const auto& r : rows) byId.emplace(static_cast<int64_t>(r.MemberId), &r);
    std::vector<input::MemberSummaryModel> out;
    out.reserve(order.size());
    for (int64_t id : order) {
        auto it = byId.find(id);
        if (it == byId.end()) {
            out.emplace_back();
            continue;
        }
        const auto& m = *it->second;
        out.push_back({id, m.Nick, m.Email, m.CreateTime ? m.CreateTime->Format() : ""});
    }
    return out;
}

// Runs one of the lookups by tag, group or grade, a slice at a time: (shop id, id, the last
// binding id read, the slice's size) bound to its four "?". Only the shop's own members (a
// mall_shop_member row of the shop) are found, in the order of the bindings.
model::Slices<input::MemberSummaryModel> Lookup(model::Context& ctx, db::Sql sql, int64_t shopId,
                                                int64_t id) {
    return [&ctx, sql, shopId, id, after = int64_t{0}, done = false]() mutable {
        std::vector<input::MemberSummaryModel> out;
        if (done) return out;
        const auto per = static_cast<int64_t>(std::max<size_t>(1, customers::sliceRows));
        db::Result r = db::Mapped([&] { return db::DB().Query(sql, {shopId, id, after, per}, &ctx); });
        done = static_cast<int64_t>(r.Rows()) < per;
        if (r.Rows() == 0) return out;
        std::vector<int64_t> members;
        for (size_t i = 0; i < r.Rows(); ++i) members.push_back(db::detail::CellInt(r.At(i, 1), "member_id"));
        after = db::detail::CellInt(r.At(r.Rows() - 1, 0), "id");
        return Summaries(ctx, members);
    };
}

}  // namespace

int64_t sMember::GetMemberOrderCount(model::Context& ctx, int64_t memberId, int64_t shopId) {
    return db::Mapped([&] { return OrdersOf(ctx, memberId, shopId).Count(); });
}

double sMember::GetMemberOrderTotalAmount(model::Context& ctx, int64_t memberId, int64_t shopId) {
    return db::Mapped(
        [&] { return OrdersOf(ctx, memberId, shopId).Sum(dao::MallOrderDao::columns.Payment); });
}

// A ban ends the member's tokens first: should the ban's write fail, the member only signs in
// again; the other way round a banned member would keep a working token.
void sMember::AddBlackList(model::Context& ctx, int64_t memberId) {
    jwt::EndMemberTokens(memberId, 0, true);
    dao::MallMembers.Banned(ctx, static_cast<uint64_t>(memberId));
}

void sMember::AddShopBlackList(model::Context& ctx, int64_t memberId, int64_t shopId) {
    jwt::EndMemberTokens(memberId, shopId, true);
    dao::MallShopMember.Banned(ctx, memberId, shopId);
}

void sMember::BindMemberToShop(model::Context& ctx, int64_t memberId, int64_t shopId) {
    if (!dao::MallShopMember.GetByShopID(shopId)) throw xerror::SHOP_DOES_NOT_EXIST;
    if (dao::MallShopMember.GetByMemberIdAndShopId(ctx, memberId, shopId)) return;
    const auto& c = dao::MallShopMemberDao::columns;
    // The unique key (shop_id, member_id) keeps a concurrent bind of the pair to one row.
    db::Mapped([&] {
        dao::MallShopMember.Ctx(ctx).InsertIgnore(db::Data{{c.MemberId, memberId},
                                                           {c.ShopId, shopId},
                                                           {c.IsBanned, 0},
                                                           {c.CreateTime, utility::DateTime::Now()}});
    });
}

std::pair<std::vector<input::CustomerRowModel>, int64_t> sMember::GetBlackList(model::Context& ctx, int page,
                                                                               int limit) {
    const auto& c = dao::MallMembersDao::columns;
    auto banned = dao::MallMembers.Ctx(ctx).Where(c.IsBanned, 1);
    return db::Mapped([&] {
        std::pair<std::vector<input::CustomerRowModel>, int64_t> out;
        out.second = banned.Count();
        out.first = banned.Fields(kCustomerColumns).Page(page, limit).All<input::CustomerRowModel>();
        return out;
    });
}

// The lookup's text over a binding table (its owner's id in the column KEY) and the owners'
// table (each owner of one shop).
#define CUSTOMERS_BOUND_IN(BINDINGS, OWNERS, KEY)                                                     \
    "SELECT mma.id, mma.member_id FROM " BINDINGS " mma JOIN " OWNERS " mmt ON mma." KEY " = mmt.id " \
    "JOIN mall_shop_member msm ON msm.member_id = mma.member_id AND msm.shop_id = mmt.shop_id "       \
    "WHERE mmt.shop_id = ? AND mma." KEY " = ? AND mma.id > ? ORDER BY mma.id LIMIT ?"

model::Slices<input::MemberSummaryModel> sMember::GetMemberByGroupIdAndShopId(model::Context& ctx,
                                                                              int64_t groupId,
                                                                              int64_t shopId) {
    return Lookup(ctx, CUSTOMERS_BOUND_IN("mall_member_group_relations", "mall_member_groups", "group_id"), shopId,
                  groupId);
}

model::Slices<input::MemberSummaryModel> sMember::GetMemberByLevelIdAndShopId(model::Context& ctx,
                                                                              int64_t gradeId,
                                                                              int64_t shopId) {
    return Lookup(ctx, CUSTOMERS_BOUND_IN("mall_member_grade_relations", "mall_member_grades", "grade_id"), shopId,
                  gradeId);
}

model::Slices<input::MemberSummaryModel> sMember::GetMemberByTagIdAndShopId(model::Context& ctx,
                                                                            int64_t tagId, int64_t shopId) {
    return Lookup(ctx, CUSTOMERS_BOUND_IN("mall_member_tag_associations", "mall_member_tags", "tag_id"), shopId,
                  tagId);
}

#undef CUSTOMERS_BOUND_IN

std::vector<input::CustomerRowModel> sMember::GetMemberList(model::Context& ctx, uint64_t afterId,
                                                           int64_t limit) {
    const auto& c = dao::MallMembersDao::columns;
    return dao::MallMembers.Ctx(ctx)
        .Fields(kCustomerColumns)
        .WhereGT(c.MemberId, afterId)
        .OrderAsc(c.MemberId)
        .Limit(limit)
        .All<input::CustomerRowModel>();
}

std::pair<std::vector<int64_t>, int64_t> sMember::GetShopBlackList(model::Context& ctx, int64_t shopId,
                                                                   int page, int limit) {
    const auto& c = dao::MallShopMemberDao::columns;
    std::pair<std::vector<int64_t>, int64_t> out;
    out.first = dao::MallShopMember.GetBanned(ctx, shopId, page, limit).value_or(std::vector<int64_t>{});
    out.second = db::Mapped(
        [&] { return dao::MallShopMember.Ctx(ctx).Where(c.ShopId, shopId).Where(c.IsBanned, 1).Count(); });
    return out;
}

bool sMember::IsShopBlackList(model::Context& ctx, int64_t memberId, int64_t shopId) {
    return dao::MallShopMember.IsShopBlackList(ctx, memberId, shopId);
}

void sMember::RemoveBlackList(model::Context& ctx, int64_t memberId) {
    dao::MallMembers.UnBanned(ctx, static_cast<uint64_t>(memberId));
}

void sMember::RemoveShopBlackList(model::Context& ctx, int64_t memberId, int64_t shopId) {
    dao::MallShopMember.UnBanned(ctx, memberId, shopId);
}

void sMember::UnBindMemberToShop(model::Context& ctx, int64_t memberId, int64_t shopId) {
    const auto& c = dao::MallShopMemberDao::columns;
    db::Mapped(
        [&] { dao::MallShopMember.Ctx(ctx).Where(c.MemberId, memberId).Where(c.ShopId, shopId).Delete(); });
}

}  // namespace logic::admin
