/*
 * Manages customer groups and the memberships that tie customers to them. Lookups and changes by
 * id are limited to the shop in the context, and lists by shop use the shop passed in. A
 * membership is tied to a shop through its group, so its queries contain a subquery on the shop's
 * group ids. The customer lists hand a group's memberships to the customers helpers, which return
 * the customers in slices.
 */
#include "app/logic/admin/member_group/member_group.h"

#include "app/com/comcontext.h"
#include "app/dao/mall_member_group_relations.h"
#include "app/dao/mall_member_groups.h"
#include "app/dao/shop_customer.h"
#include "app/logic/admin/member_tag/customers.h"
#include "app/model/entity/mall_member_group_relations.h"
#include "app/model/entity/mall_member_groups.h"
#include "db/error.h"
#include "utility/stringutil/stringutil.h"
#include "xerror/xerror.h"

namespace logic::admin {
namespace {

// Column names are taken from the DAOs by reference; the one query that spells its columns out is
// the list of group names.
const auto& kGroup = dao::MallMemberGroupsDao::columns;
const auto& kGroupRel = dao::MallMemberGroupRelationsDao::columns;

// Takes the shop as an argument, since the lists serve a given shop while the lookups and changes
// by id pass the caller's.
db::Model GroupsOf(model::Context& ctx, int64_t shopId) {
    return dao::MallMemberGroups.Ctx(ctx).Where(kGroup.ShopId, shopId);
}

// The ids of the shop's groups, as a subquery.
db::Model GroupIdsOf(model::Context& ctx, int64_t shopId) { return GroupsOf(ctx, shopId).Fields(kGroup.Id); }

// The memberships whose group is one of the caller's shop.
db::Model Memberships(model::Context& ctx) {
    // Membership rows are written here without a shop id, so the group decides: with groups 2 and
    // 3 in the caller's shop, a membership of group 8 does not match, even when asked for by its
    // own id.
    return dao::MallMemberGroupRelations.Ctx(ctx).WhereIn(kGroupRel.GroupId, GroupIdsOf(ctx, comContext::GetShopId(ctx)));
}

// The group's memberships, as the customer lists read them.
customers::Bindings GroupMembers(model::Context& ctx, int64_t groupId) {
    return {Memberships(ctx).Where(kGroupRel.GroupId, groupId), ""};
}

// Trimming serves the test only: a name of blanks throws, while " VIP " passes and is stored with
// its blanks. Create and update call this before they touch the database.
void RequireName(const std::string& name) {
    if (stringutil::TrimSpace(name).empty()) throw xerror::GROUP_NAME_CANNOT_BE_EMPTY;
}

// Moves the strings out of the row, which is why g is not const; the row must not be read for its
// texts afterwards.
input::MemberGroupModel GroupModel(entity::MallMemberGroups& g) {
    return {g.Id, std::move(g.GroupName), std::move(g.GroupType), std::move(g.GroupCondition), g.CreateTime,
            g.ShopId};
}

// Takes the rows by value so that GroupModel can empty them without touching a list the caller
// still holds; the calls below pass temporaries, which costs no copy.
std::vector<input::MemberGroupModel> GroupModels(std::vector<entity::MallMemberGroups> rows) {
    std::vector<input::MemberGroupModel> out;
    out.reserve(rows.size());
    for (auto& g : rows) out.push_back(GroupModel(g));
    return out;
}

// Reads the rows without moving from them, as ids and times have no text worth moving, so a const
// reference is enough.
std::vector<input::MemberGroupRelationModel> RelationModels(const std::vector<entity::MallMemberGroupRelations>& rows) {
    std::vector<input::MemberGroupRelationModel> out;
    out.reserve(rows.size());
    for (const auto& r : rows) out.push_back({r.Id, r.GroupId, r.MemberId, r.CreateTime});
    return out;
}

}  // namespace

// ---- groups ----------------------------------------------------------------------------

input::MemberGroupModel sMemberGroup::CreateMemberGroup(model::Context& ctx, const input::MemberGroupInp& in) {
    RequireName(in.GroupName);
    // Taken once, so that the stored row and the returned model carry the same time.
    utility::DateTime now = utility::DateTime::Now();
    int64_t id = db::Mapped([&] {
        return dao::MallMemberGroups.Ctx(ctx).InsertAndGetId(db::Data{{kGroup.GroupName, in.GroupName},
                                                                      {kGroup.GroupType, in.GroupType},
                                                                      {kGroup.GroupCondition, in.GroupCondition},
                                                                      {kGroup.CreateTime, now},
                                                                      {kGroup.ShopId, in.ShopId}});
    });
    return {id, in.GroupName, in.GroupType, in.GroupCondition, now, in.ShopId};
}

input::MemberGroupIdModel sMemberGroup::DeleteMemberGroup(model::Context& ctx, int64_t groupId) {
    try {
        // The shop filter goes into the delete itself, so no separate ownership read is needed; a
        // group of another shop matches no row.
        GroupsOf(ctx, comContext::GetShopId(ctx)).Where(kGroup.Id, groupId).Delete();
    } catch (const db::DbError&) {
        // Database errors leave as UNKNOWN_ERROR and lose their detail here, while exceptions of
        // other types pass through unchanged.
        throw xerror::UNKNOWN_ERROR;
    }
    return {groupId};
}

bool sMemberGroup::CheckMemberGroupByName(model::Context& ctx, const std::string& name) {
    return db::Mapped([&] { return dao::MallMemberGroups.Ctx(ctx).Where(kGroup.GroupName, name).Count() > 0; });
}

// Gives false both for an unknown id and for a group of another shop, so the caller cannot tell
// the two apart.
bool sMemberGroup::CheckMemberGroupById(model::Context& ctx, int64_t groupId) {
    return db::Mapped(
        [&] { return GroupsOf(ctx, comContext::GetShopId(ctx)).Where(kGroup.Id, groupId).Count() > 0; });
}

input::MemberGroupUpdateModel sMemberGroup::UpdateMemberGroup(model::Context& ctx, int64_t groupId,
                                                              const input::MemberGroupInp& in) {
    RequireName(in.GroupName);
    // One statement on one table, so no transaction is used, unlike for a grade with its
    // thresholds. CreateTime is not in the data and keeps its value.
    db::Mapped([&] {
        GroupsOf(ctx, comContext::GetShopId(ctx))
            .Where(kGroup.Id, groupId)
            .Update(db::Data{{kGroup.GroupName, in.GroupName},
                             {kGroup.GroupType, in.GroupType},
                             {kGroup.GroupCondition, in.GroupCondition},
                             {kGroup.ShopId, in.ShopId}});
    });
    return {groupId, in.GroupName, in.GroupType, in.GroupCondition, in.ShopId};
}

std::vector<input::MemberGroupModel> sMemberGroup::MemberGroupList(model::Context& ctx, int64_t shopId) {
    return GroupModels(db::Mapped([&] { return GroupsOf(ctx, shopId).All<entity::MallMemberGroups>(); }));
}

std::vector<input::MemberGroupModel> sMemberGroup::GetMemberGroupListByIds(model::Context& ctx,
                                                                           const std::vector<int64_t>& ids) {
    // Without ids the answer is known, so no query with an empty IN list is built. Otherwise IN
    // works as a set: ids 3, 3 and 9 give group 3 once, and ids outside the caller's shop are left
    // out without an error.
    if (ids.empty()) return {};
    return GroupModels(db::Mapped([&] {
        return GroupsOf(ctx, comContext::GetShopId(ctx)).WhereIn(kGroup.Id, ids).All<entity::MallMemberGroups>();
    }));
}

std::vector<input::MemberGroupNameModel> sMemberGroup::GetMemberGroupListByShopId(model::Context& ctx,
                                                                                  int64_t shopId) {
    // Only these two columns are read, so the other fields of each entity are not filled from the
    // table and must not be used in the loop below.
    auto rows = db::Mapped([&] { return GroupsOf(ctx, shopId).Fields("id, group_name").All<entity::MallMemberGroups>(); });
    std::vector<input::MemberGroupNameModel> out;
    out.reserve(rows.size());
    for (auto& g : rows) out.push_back({g.Id, std::move(g.GroupName)});
    return out;
}

model::Slices<input::MemberInfoBoundModel> sMemberGroup::GetMemberListByGroupId(model::Context& ctx,
                                                                                int64_t groupId,
                                                                                int64_t shopId) {
    // Customers come from shopId, while the memberships they are marked against are those of a
    // group in the caller's shop.
    return customers::Marked(ctx, shopId, GroupMembers(ctx, groupId));
}

// ---- memberships -----------------------------------------------------------------------

input::MemberGroupRelationModel sMemberGroupRelation::AddMemberGroupRelation(model::Context& ctx, int64_t groupId,
                                                                             int64_t memberId) {
    utility::DateTime now = utility::DateTime::Now();
    // The insert yields the new row's id, which SinglePair hands back; the update and the lookups
    // by relation id need it.
    int64_t id = dao::SinglePair([&] {
        return dao::MallMemberGroupRelations.Ctx(ctx).InsertAndGetId(
            db::Data{{kGroupRel.GroupId, groupId}, {kGroupRel.MemberId, memberId}, {kGroupRel.CreateTime, now}});
    });
    return {id, groupId, memberId, now};
}

input::MemberGroupPairModel sMemberGroupRelation::DeleteMemberGroupRelation(model::Context& ctx, int64_t groupId,
                                                                            int64_t memberId) {
    // Both filters are needed: with the group alone, the delete would remove all its members. A
    // pair that is not there deletes nothing and raises no error.
    db::Mapped([&] { Memberships(ctx).Where(kGroupRel.GroupId, groupId).Where(kGroupRel.MemberId, memberId).Delete(); });
    return {groupId, memberId};
}

bool sMemberGroupRelation::CheckMemberGroupRelation(model::Context& ctx, int64_t groupId, int64_t memberId) {
    return db::Mapped([&] {
        return Memberships(ctx).Where(kGroupRel.GroupId, groupId).Where(kGroupRel.MemberId, memberId).Count() > 0;
    });
}

// relationId is the id of the membership row, not of the group or the member.
bool sMemberGroupRelation::CheckMemberGroupRelationById(model::Context& ctx, int64_t relationId) {
    return db::Mapped([&] { return Memberships(ctx).Where(kGroupRel.Id, relationId).Count() > 0; });
}

input::MemberGroupRelationUpdateModel sMemberGroupRelation::UpdateMemberGroupRelation(model::Context& ctx,
                                                                                      int64_t relationId,
                                                                                      int64_t groupId,
                                                                                      int64_t memberId) {
    dao::SinglePair([&] {
        // Re-points the row under its own id, so the id stays valid for callers that hold it.
        // CreateTime is left as it was, unlike when a grade binding is re-pointed.
        return Memberships(ctx).Where(kGroupRel.Id, relationId).Update(db::Data{{kGroupRel.GroupId, groupId}, {kGroupRel.MemberId, memberId}});
    });
    return {relationId, groupId, memberId};
}

std::vector<input::MemberGroupRelationModel> sMemberGroupRelation::GetMemberGroupRelationByIds(
    model::Context& ctx, const std::vector<int64_t>& ids) {
    // The same early answer as for groups by id: no ids, no query.
    if (ids.empty()) return {};
    return RelationModels(db::Mapped(
        [&] { return Memberships(ctx).WhereIn(kGroupRel.Id, ids).All<entity::MallMemberGroupRelations>(); }));
}

std::vector<input::MemberGroupRelationModel> sMemberGroupRelation::GetMemberGroupRelationList(model::Context& ctx,
                                                                                              int64_t page,
                                                                                              int64_t limit) {
    // The shop limit is part of the query, so pages are cut from the caller's memberships alone
    // and a page is not thinned out by filtering after the read.
    return RelationModels(
        db::Mapped([&] { return Memberships(ctx).Page(page, limit).All<entity::MallMemberGroupRelations>(); }));
}

model::Slices<input::MemberInfoModel> sMemberGroupRelation::GetMemberGroupRelationListByGroupId(
    model::Context& ctx, int64_t groupId) {
    // Uses the caller's shop for both the customers and the group, as there is no shopId argument.
    return customers::Among(ctx, comContext::GetShopId(ctx), GroupMembers(ctx, groupId));
}

model::Slices<input::MemberInfoModel> sMemberGroupRelation::GetMemberGroupRelationListByGroupIdNotBind(
    model::Context& ctx, int64_t groupId, int64_t shopId) {
    // Works from the same memberships as the list above but passes them as the set to leave out,
    // with customers taken from shopId.
    return customers::Except(ctx, shopId, GroupMembers(ctx, groupId));
}

}  // namespace logic::admin
