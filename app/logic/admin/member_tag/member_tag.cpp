/*
 * Manages a shop's customer tags and the bindings between tags and members. Queries on the tags
 * select by shop id, taken either from an argument or from the context; binding rows are tied to a
 * shop through the TagsOf subquery. The Check methods are separate steps that throw when a
 * condition fails, and BindMemberTag does not repeat them. The three member info lists hand the
 * tag's bindings to the customers functions, which read them slice by slice.
 */
#include "app/logic/admin/member_tag/member_tag.h"

#include "app/com/comcontext.h"
#include "app/dao/mall_member_tag_associations.h"
#include "app/dao/mall_member_tags.h"
#include "app/dao/shop_customer.h"
#include "app/logic/admin/member_tag/customers.h"
#include "app/model/entity/mall_member_tag_associations.h"
#include "app/model/entity/mall_member_tags.h"
#include "db/error.h"
#include "utility/stringutil/stringutil.h"
#include "xerror/xerror.h"

namespace logic::admin {
namespace {

const auto& kTag = dao::MallMemberTagsDao::columns;
const auto& kBind = dao::MallMemberTagAssociationsDao::columns;

// The ids of the shop's tags, as a subquery.
db::Model TagsOf(model::Context& ctx, int64_t shopId) {
    // Only the id is selected because the result serves as the right side of an IN condition.
    return dao::MallMemberTags.Ctx(ctx).Fields(kTag.Id).Where(kTag.ShopId, shopId);
}

// The bindings of a tag of the shop (none for a tag of another shop).
db::Model BindingsOfTag(model::Context& ctx, int64_t tagId, int64_t shopId) {
    return dao::MallMemberTagAssociations.Ctx(ctx).Where(kBind.TagId, tagId).WhereIn(kBind.TagId,
                                                                                     TagsOf(ctx, shopId));
}

// The tag's bindings, as the customer lists read them.
customers::Bindings TagMembers(model::Context& ctx, int64_t tagId, int64_t shopId) {
    // The empty mark means that no extra column is read with the bindings.
    return {BindingsOfTag(ctx, tagId, shopId), ""};
}

}  // namespace

input::MemberTagCreateModel sMemberTag::CreateMemberTag(model::Context& ctx, const std::string& name,
                                                        int64_t shopId) {
    // Only the test uses the trimmed text: "  " is refused, while " VIP " is stored with its
    // spaces.
    if (stringutil::TrimSpace(name).empty()) throw xerror::REQUEST_PARAMETER_WRONG;
    int64_t id = db::Mapped([&] {
        return dao::MallMemberTags.Ctx(ctx).InsertAndGetId(db::Data{
            {kTag.Content, name}, {kTag.CreateTime, utility::DateTime::Now()}, {kTag.ShopId, shopId}});
    });
    return {id, shopId};
}

bool sMemberTag::CheckMemberTag(model::Context& ctx, const std::string& name) {
    bool used = db::Mapped([&] { return dao::MallMemberTags.Ctx(ctx).Where(kTag.Content, name).Count() > 0; });
    // A used name ends in the exception, so a normal return is always false and means that the
    // name is free.
    if (used) throw xerror::DATA_REPEAT;
    return false;
}

// The shop comes from the context, not from the caller. The reply holds the number of deleted rows
// rather than the tag id: 0 when the shop has no such tag. Binding reads that go through TagsOf
// find nothing for the tag afterwards.
input::MemberTagIdModel sMemberTag::DeleteMemberTag(model::Context& ctx, int64_t tagId) {
    int64_t shopId = comContext::GetShopId(ctx);
    int64_t deleted = db::Mapped([&] {
        return dao::MallMemberTags.Ctx(ctx).Where(kTag.Id, tagId).Where(kTag.ShopId, shopId).Delete();
    });
    return {deleted};
}

std::vector<input::MemberTagListModel> sMemberTag::GetMemberTagList(model::Context& ctx, int64_t shopId) {
    auto rows = db::Mapped(
        [&] { return dao::MallMemberTags.Ctx(ctx).Where(kTag.ShopId, shopId).All<entity::MallMemberTags>(); });
    std::vector<input::MemberTagListModel> out;
    out.reserve(rows.size());
    for (auto& r : rows) out.push_back({r.Id, std::move(r.Content), r.CreateTime, r.ShopId});
    return out;
}

// Takes both ids as given. CheckMemberTagById, CheckMemberById and CheckBindMemberTag are the
// tests to run first, for the tag, the customer and an existing binding.
input::MemberTagBindModel sMemberTag::BindMemberTag(model::Context& ctx, int64_t tagId, int64_t memberId) {
    utility::DateTime now = utility::DateTime::Now();
    // The insert goes through dao::SinglePair instead of db::Mapped, unlike the tag insert in
    // CreateMemberTag.
    int64_t id = dao::SinglePair([&] {
        return dao::MallMemberTagAssociations.Ctx(ctx).InsertAndGetId(
            db::Data{{kBind.MemberId, memberId}, {kBind.TagId, tagId}, {kBind.CreateTime, now}});
    });
    return {id, tagId, memberId, now};
}

bool sMemberTag::CheckMemberTagById(model::Context& ctx, int64_t tagId) {
    int64_t shopId = comContext::GetShopId(ctx);
    bool found = db::Mapped([&] {
        return dao::MallMemberTags.Ctx(ctx).Where(kTag.Id, tagId).Where(kTag.ShopId, shopId).Count() > 0;
    });
    // A tag of another shop gives the same NO_DATA as one that does not exist, so the two cannot
    // be told apart.
    if (!found) throw xerror::NO_DATA;
    return true;
}

// Membership is tested against the shop in the context; true is the only value returned, and a
// stranger to the shop raises USER_INFO_ERROR.
bool sMemberTag::CheckMemberById(model::Context& ctx, int64_t memberId) {
    if (!dao::IsShopCustomer(ctx, comContext::GetShopId(ctx), memberId)) throw xerror::USER_INFO_ERROR;
    return true;
}

bool sMemberTag::CheckBindMemberTag(model::Context& ctx, int64_t tagId, int64_t memberId) {
    bool bound = db::Mapped([&] {
        return dao::MallMemberTagAssociations.Ctx(ctx)
                   .Where(kBind.TagId, tagId)
                   .Where(kBind.MemberId, memberId)
                   .Count() > 0;
    });
    // As in CheckMemberTag, false is the good outcome: the pair is not bound yet.
    if (bound) throw xerror::DATA_REPEAT;
    return false;
}

std::vector<input::MemberTagBoundModel> sMemberTag::GetMemberTagBoundList(model::Context& ctx, int64_t tagId,
                                                                          int64_t page, int64_t limit) {
    auto rows = db::Mapped([&] {
        // For a tag outside the context's shop the subquery matches nothing, so the page comes
        // back empty instead of raising an error.
        return BindingsOfTag(ctx, tagId, comContext::GetShopId(ctx))
            .Page(page, limit)
            .All<entity::MallMemberTagAssociations>();
    });
    std::vector<input::MemberTagBoundModel> out;
    out.reserve(rows.size());
    for (const auto& r : rows) out.push_back({r.Id, r.MemberId, r.CreateTime});
    return out;
}

std::vector<input::MemberBoundTagModel> sMemberTag::GetMemberBoundTagList(model::Context& ctx, int64_t memberId,
                                                                          int64_t page, int64_t limit) {
    auto rows = db::Mapped([&] {
        return dao::MallMemberTagAssociations.Ctx(ctx)
            .Where(kBind.MemberId, memberId)
            .WhereIn(kBind.TagId, TagsOf(ctx, comContext::GetShopId(ctx)))
            .Page(page, limit)
            .All<entity::MallMemberTagAssociations>();
    });
    std::vector<input::MemberBoundTagModel> out;
    out.reserve(rows.size());
    for (const auto& r : rows) out.push_back({r.Id, r.TagId, r.CreateTime});
    return out;
}

// Removes the binding only if the tag belongs to the context's shop. The reply repeats the two ids
// even when no row matched, so it does not prove that something was removed.
input::MemberTagUnboundModel sMemberTag::UnBoundMemberTag(model::Context& ctx, int64_t memberId, int64_t tagId) {
    db::Mapped([&] {
        BindingsOfTag(ctx, tagId, comContext::GetShopId(ctx)).Where(kBind.MemberId, memberId).Delete();
    });
    return {memberId, tagId};
}

std::vector<input::MemberTagShopModel> sMemberTag::GetMemberTagListByShopId(model::Context& ctx,
                                                                            int64_t shopId) {
    auto rows = db::Mapped([&] {
        return dao::MallMemberTags.Ctx(ctx)
            .Fields("id, content")
            .Where(kTag.ShopId, shopId)
            .All<entity::MallMemberTags>();
    });
    std::vector<input::MemberTagShopModel> out;
    out.reserve(rows.size());
    for (auto& r : rows) out.push_back({r.Id, std::move(r.Content)});
    return out;
}

model::Slices<input::MemberInfoModel> sMemberTag::GetMemberTagBoundListByTagId(model::Context& ctx,
                                                                               int64_t tagId) {
    // Read once and used for both the customers and the tag's bindings, so the two sides agree on
    // the shop.
    int64_t shopId = comContext::GetShopId(ctx);
    // Customer rows are read when the returned function is called, not here, so the context must
    // stay alive until the list has been consumed.
    return customers::Among(ctx, shopId, TagMembers(ctx, tagId, shopId));
}

model::Slices<input::MemberInfoModel> sMemberTag::GetMemberTagUnBoundListByTagId(model::Context& ctx,
                                                                                 int64_t tagId,
                                                                                 int64_t shopId) {
    // With customers 1, 2 and 3 and a binding for 2, this list gives 1 and 3.
    return customers::Except(ctx, shopId, TagMembers(ctx, tagId, shopId));
}

model::Slices<input::MemberInfoBoundModel> sMemberTag::GetMemberTagBoundListByTagIdWithMemberInfo(
    model::Context& ctx, int64_t tagId, int64_t shopId) {
    // With the same data this gives all three customers, and is_bound is true for 2 only.
    return customers::Marked(ctx, shopId, TagMembers(ctx, tagId, shopId));
}

input::MemberTagIdModel sMemberTag::UpdateMemberTagName(model::Context& ctx, int64_t tagId,
                                                        const std::string& name, int64_t shopId) {
    // The same blank-name rule as on creation, so renaming cannot leave a tag without a visible
    // name.
    if (stringutil::TrimSpace(name).empty()) throw xerror::REQUEST_PARAMETER_WRONG;
    db::Mapped([&] {
        dao::MallMemberTags.Ctx(ctx)
            .Where(kTag.Id, tagId)
            .Where(kTag.ShopId, shopId)
            .Update(db::Data{{kTag.Content, name}});
    });
    // The given id is returned whether or not a row of this shop was updated.
    return {tagId};
}

}  // namespace logic::admin
