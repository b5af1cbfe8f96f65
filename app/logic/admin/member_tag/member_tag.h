// sMemberTag: customer tags over mall_member_tags and mall_member_tag_associations.
#pragma once

#include "app/service/admin/member_tag.h"

namespace logic::admin {

// Implements tag administration, binding and the member lists without fields of its own. To bind a
// tag, callers first run the checks for the tag, the member and an existing pair, then
// BindMemberTag. Methods without a shopId argument that need the shop read it from the context.
class sMemberTag : public service::admin::IMemberTag {
public:
    input::MemberTagCreateModel CreateMemberTag(model::Context& ctx, const std::string& name,
                                                int64_t shopId) override;
    // Returns false for a free name and throws DATA_REPEAT for a used one; it never returns true.
    bool CheckMemberTag(model::Context& ctx, const std::string& name) override;
    // The model's value is the count of deleted rows, so 0 means that nothing matched.
    input::MemberTagIdModel DeleteMemberTag(model::Context& ctx, int64_t tagId) override;
    std::vector<input::MemberTagListModel> GetMemberTagList(model::Context& ctx, int64_t shopId) override;
    input::MemberTagBindModel BindMemberTag(model::Context& ctx, int64_t tagId, int64_t memberId) override;
    bool CheckMemberTagById(model::Context& ctx, int64_t tagId) override;
    bool CheckMemberById(model::Context& ctx, int64_t memberId) override;
    // Throws DATA_REPEAT when the pair exists, otherwise returns false.
    bool CheckBindMemberTag(model::Context& ctx, int64_t tagId, int64_t memberId) override;
    std::vector<input::MemberTagBoundModel> GetMemberTagBoundList(model::Context& ctx, int64_t tagId,
                                                                  int64_t page, int64_t limit) override;
    std::vector<input::MemberBoundTagModel> GetMemberBoundTagList(model::Context& ctx, int64_t memberId,
                                                                  int64_t page, int64_t limit) override;
    input::MemberTagUnboundModel UnBoundMemberTag(model::Context& ctx, int64_t memberId, int64_t tagId) override;
    std::vector<input::MemberTagShopModel> GetMemberTagListByShopId(model::Context& ctx, int64_t shopId) override;
    // The result is a function to call repeatedly until it gives an empty slice; it uses ctx on
    // each read.
    model::Slices<input::MemberInfoModel> GetMemberTagBoundListByTagId(model::Context& ctx,
                                                                       int64_t tagId) override;
    model::Slices<input::MemberInfoModel> GetMemberTagUnBoundListByTagId(model::Context& ctx, int64_t tagId,
                                                                         int64_t shopId) override;
    model::Slices<input::MemberInfoBoundModel> GetMemberTagBoundListByTagIdWithMemberInfo(
        model::Context& ctx, int64_t tagId, int64_t shopId) override;
    input::MemberTagIdModel UpdateMemberTagName(model::Context& ctx, int64_t tagId, const std::string& name,
                                                int64_t shopId) override;
};

}  // namespace logic::admin
