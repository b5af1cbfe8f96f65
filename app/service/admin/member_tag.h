// IMemberTag: the shop's tags on its customers (console), and the test every console customer
// feature makes of a member first (CheckMemberById).
//
// Every operation works in the caller's shop: a tag of another shop is treated as no tag, and a
// binding is visible only while its tag is one of the shop's.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/form/input/member_tag.h"
#include "app/model/context.h"
#include "app/model/slices.h"

namespace service::admin {

class IMemberTag {
public:
    virtual ~IMemberTag() = default;
    // REQUEST_PARAMETER_WRONG for a name blank after trimming; the name is stored as sent.
    virtual input::MemberTagCreateModel CreateMemberTag(model::Context& ctx, const std::string& name,
                                                        int64_t shopId) = 0;
    // DATA_REPEAT when a tag of any shop has exactly this name; false otherwise.
    virtual bool CheckMemberTag(model::Context& ctx, const std::string& name) = 0;
    // Answers in tag_id the number of tags deleted (0 for none of the caller's shop).
    virtual input::MemberTagIdModel DeleteMemberTag(model::Context& ctx, int64_t tagId) = 0;
    virtual std::vector<input::MemberTagListModel> GetMemberTagList(model::Context& ctx, int64_t shopId) = 0;
    virtual input::MemberTagBindModel BindMemberTag(model::Context& ctx, int64_t tagId, int64_t memberId) = 0;
    // NO_DATA unless the tag is one of the caller's shop.
    virtual bool CheckMemberTagById(model::Context& ctx, int64_t tagId) = 0;
    // USER_INFO_ERROR unless the member exists and is a customer of the caller's shop (has a
    // mall_shop_member row of it, black-listed or not).
    virtual bool CheckMemberById(model::Context& ctx, int64_t memberId) = 0;
    // DATA_REPEAT when the pair is bound; false otherwise.
    virtual bool CheckBindMemberTag(model::Context& ctx, int64_t tagId, int64_t memberId) = 0;
    virtual std::vector<input::MemberTagBoundModel> GetMemberTagBoundList(model::Context& ctx, int64_t tagId,
                                                                          int64_t page, int64_t limit) = 0;
    virtual std::vector<input::MemberBoundTagModel> GetMemberBoundTagList(model::Context& ctx, int64_t memberId,
                                                                          int64_t page, int64_t limit) = 0;
    // Removes the pair's binding, if any; echoes the pair.
    virtual input::MemberTagUnboundModel UnBoundMemberTag(model::Context& ctx, int64_t memberId,
                                                          int64_t tagId) = 0;
    virtual std::vector<input::MemberTagShopModel> GetMemberTagListByShopId(model::Context& ctx,
                                                                            int64_t shopId) = 0;
    // The shop's customers that carry the tag.
    virtual model::Slices<input::MemberInfoModel> GetMemberTagBoundListByTagId(model::Context& ctx,
                                                                               int64_t tagId) = 0;
    // The shop's customers that do not carry the tag.
    virtual model::Slices<input::MemberInfoModel> GetMemberTagUnBoundListByTagId(model::Context& ctx,
                                                                                 int64_t tagId,
                                                                                 int64_t shopId) = 0;
    // Every customer of the shop, with whether it carries the tag.
    virtual model::Slices<input::MemberInfoBoundModel> GetMemberTagBoundListByTagIdWithMemberInfo(
        model::Context& ctx, int64_t tagId, int64_t shopId) = 0;
    // REQUEST_PARAMETER_WRONG for a blank name; a tag not of the shop is left alone.
    virtual input::MemberTagIdModel UpdateMemberTagName(model::Context& ctx, int64_t tagId,
                                                        const std::string& name, int64_t shopId) = 0;
};

IMemberTag& MemberTag();
void RegisterMemberTag(std::shared_ptr<IMemberTag> impl);

}  // namespace service::admin
