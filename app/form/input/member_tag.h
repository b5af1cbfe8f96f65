// Read models of the customer tags, and the member entries the customer lists share.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>

#include "utility/datetime.h"
#include "utility/record/record.h"

namespace input {

// A customer as the console's member lists show it.
struct MemberInfoModel {
    int64_t MemberId = 0;
    std::string Nick;
    std::string Email;
    // The same three keys open the table of MemberInfoBoundModel. The two structs share no base,
    // so a column added to one has to be added to the other by hand if both lists should show it.
    static constexpr auto fields = std::tuple{
        rec::Field{"member_id", &MemberInfoModel::MemberId, "", "会员ID"},
        rec::Field{"nick", &MemberInfoModel::Nick, "", "昵称"},
        rec::Field{"email", &MemberInfoModel::Email, "", "邮箱"},
    };
};

// A customer of the shop and whether it carries the tag (or belongs to the group).
struct MemberInfoBoundModel {
    int64_t MemberId = 0;
    std::string Nick;
    std::string Email;
    // Starts as false, so a customer counts as not bound until the code that fills the list says
    // otherwise.
    bool IsBound = false;
    static constexpr auto fields = std::tuple{
        rec::Field{"member_id", &MemberInfoBoundModel::MemberId, "", "会员ID"},
        rec::Field{"nick", &MemberInfoBoundModel::Nick, "", "昵称"},
        rec::Field{"email", &MemberInfoBoundModel::Email, "", "邮箱"},
        rec::Field{"is_bound", &MemberInfoBoundModel::IsBound, "", "是否已绑定"},
    };
};

// Names a tag by its id and shop only. The tag's name and creation time are not echoed, so a
// caller that wants them reads the tag in its list form.
struct MemberTagCreateModel {
    int64_t TagId = 0;
    int64_t ShopId = 0;
    // The shop's key is "shop_id" in the tag models, while the remark models use "ShopId"; the two
    // spellings are not interchangeable for a client.
    static constexpr auto fields = std::tuple{
        rec::Field{"tag_id", &MemberTagCreateModel::TagId, "", "标签ID"},
        rec::Field{"shop_id", &MemberTagCreateModel::ShopId, "", "店铺ID"},
    };
};

// The reply of a delete (the number of tags deleted) and of a rename (the id).
struct MemberTagIdModel {
    // The meaning depends on the operation. After a delete of three tags it holds 3, which is a
    // count and not the tag with id 3; after a rename it is the id of the renamed tag.
    int64_t TagId = 0;
    static constexpr auto fields = std::tuple{rec::Field{"tag_id", &MemberTagIdModel::TagId, "", "标签ID"}};
};

// The fullest view of a tag, with its creation time and shop beside the id and name.
struct MemberTagListModel {
    int64_t TagId = 0;
    std::string TagName;
    std::optional<utility::DateTime> CreateTime;
    int64_t ShopId = 0;
    static constexpr auto fields = std::tuple{
        rec::Field{"tag_id", &MemberTagListModel::TagId, "", "标签ID"},
        rec::Field{"tag_name", &MemberTagListModel::TagName, "", "标签名称"},
        rec::Field{"create_time", &MemberTagListModel::CreateTime, "", "创建时间"},
        rec::Field{"shop_id", &MemberTagListModel::ShopId, "", "店铺ID"},
    };
};

// The short view of a tag, just enough to offer it for choice: the id to send back and the name to
// show.
struct MemberTagShopModel {
    int64_t TagId = 0;
    std::string TagName;
    static constexpr auto fields = std::tuple{
        rec::Field{"tag_id", &MemberTagShopModel::TagId, "", "标签ID"},
        rec::Field{"tag_name", &MemberTagShopModel::TagName, "", "标签名称"},
    };
};

struct MemberTagBindModel {
    // Identifies the binding itself, not the tag or the member, which have their own ids below.
    // The labels of the table keep the same distinction.
    int64_t Id = 0;
    int64_t TagId = 0;
    int64_t MemberId = 0;
    std::optional<utility::DateTime> CreateTime;
    static constexpr auto fields = std::tuple{
        rec::Field{"id", &MemberTagBindModel::Id, "", "绑定ID"},
        rec::Field{"tag_id", &MemberTagBindModel::TagId, "", "标签ID"},
        rec::Field{"member_id", &MemberTagBindModel::MemberId, "", "会员ID"},
        rec::Field{"create_time", &MemberTagBindModel::CreateTime, "", "绑定时间"},
    };
};

// One binding of a tag.
struct MemberTagBoundModel {
    int64_t Id = 0;
    // Only the member's side of the binding is given. The tag is left out, so the caller must
    // remember which tag it asked about.
    int64_t MemberId = 0;
    std::optional<utility::DateTime> CreateTime;
    static constexpr auto fields = std::tuple{
        rec::Field{"id", &MemberTagBoundModel::Id, "", "绑定ID"},
        rec::Field{"member_id", &MemberTagBoundModel::MemberId, "", "会员ID"},
        rec::Field{"create_time", &MemberTagBoundModel::CreateTime, "", "绑定时间"},
    };
};

// One binding of a member.
struct MemberBoundTagModel {
    int64_t Id = 0;
    // The mirror of MemberTagBoundModel: here the tag is given and the member is the one the
    // caller asked about.
    int64_t TagId = 0;
    std::optional<utility::DateTime> CreateTime;
    static constexpr auto fields = std::tuple{
        rec::Field{"id", &MemberBoundTagModel::Id, "", "绑定ID"},
        rec::Field{"tag_id", &MemberBoundTagModel::TagId, "", "标签ID"},
        rec::Field{"create_time", &MemberBoundTagModel::CreateTime, "", "绑定时间"},
    };
};

// Names the pair by member and tag alone; there is no binding id or time, unlike in the models of
// existing bindings.
struct MemberTagUnboundModel {
    int64_t MemberId = 0;
    int64_t TagId = 0;
    static constexpr auto fields = std::tuple{
        rec::Field{"member_id", &MemberTagUnboundModel::MemberId, "", "会员ID"},
        rec::Field{"tag_id", &MemberTagUnboundModel::TagId, "", "标签ID"},
    };
};

}  // namespace input
