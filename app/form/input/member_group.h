// Inputs and read models of the customer groups and their memberships.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>

#include "utility/datetime.h"
#include "utility/record/record.h"

namespace input {

// The values of a group as the console writes them.
struct MemberGroupInp {
    // No entry of the table below has a rule, so an empty name or a shop id of 0 is not turned
    // away by this record. Required values have to be checked by the code that uses it.
    std::string GroupName;
    std::string GroupType;
    // Plain text as far as these records go; nothing here parses it or ties its form to
    // `GroupType`.
    std::string GroupCondition;
    int64_t ShopId = 0;
    static constexpr auto fields = std::tuple{
        rec::Field{"group_name", &MemberGroupInp::GroupName},
        rec::Field{"group_type", &MemberGroupInp::GroupType},
        rec::Field{"group_condition", &MemberGroupInp::GroupCondition},
        rec::Field{"shop_id", &MemberGroupInp::ShopId},
    };
};

// The full group row. It adds the id and creation time to the values of `MemberGroupInp` and uses
// the same keys for the rest, so a client can send back what it read.
struct MemberGroupModel {
    int64_t Id = 0;
    std::string GroupName;
    std::string GroupType;
    std::string GroupCondition;
    // Optional, so a row without a time stays distinct from one with a real date.
    std::optional<utility::DateTime> CreateTime;
    int64_t ShopId = 0;
    static constexpr auto fields = std::tuple{
        rec::Field{"id", &MemberGroupModel::Id, "", "会员组ID"},
        rec::Field{"group_name", &MemberGroupModel::GroupName, "", "会员组名称"},
        rec::Field{"group_type", &MemberGroupModel::GroupType, "", "会员组类型"},
        rec::Field{"group_condition", &MemberGroupModel::GroupCondition, "", "会员组条件"},
        rec::Field{"create_time", &MemberGroupModel::CreateTime, "", "创建时间"},
        rec::Field{"shop_id", &MemberGroupModel::ShopId, "", "店铺ID"},
    };
};

// The reply of an update: the values written.
struct MemberGroupUpdateModel {
    // The creation time is left out, as an update does not write it. A client that shows it has to
    // keep the value it read before.
    int64_t Id = 0;
    std::string GroupName;
    std::string GroupType;
    std::string GroupCondition;
    int64_t ShopId = 0;
    static constexpr auto fields = std::tuple{
        rec::Field{"id", &MemberGroupUpdateModel::Id, "", "会员组ID"},
        rec::Field{"group_name", &MemberGroupUpdateModel::GroupName, "", "会员组名称"},
        rec::Field{"group_type", &MemberGroupUpdateModel::GroupType, "", "会员组类型"},
        rec::Field{"group_condition", &MemberGroupUpdateModel::GroupCondition, "", "会员组条件"},
        rec::Field{"shop_id", &MemberGroupUpdateModel::ShopId, "", "店铺ID"},
    };
};

// The id alone, as an object with one key.
struct MemberGroupIdModel {
    int64_t Id = 0;
    static constexpr auto fields = std::tuple{rec::Field{"id", &MemberGroupIdModel::Id, "", "会员组ID"}};
};

// The short form for showing a group by name, without its type, condition or shop.
struct MemberGroupNameModel {
    int64_t Id = 0;
    std::string GroupName;
    static constexpr auto fields = std::tuple{
        rec::Field{"id", &MemberGroupNameModel::Id, "", "会员组ID"},
        rec::Field{"group_name", &MemberGroupNameModel::GroupName, "", "会员组名称"},
    };
};

// A membership; the member id is answered as "user_id".
struct MemberGroupRelationModel {
    // The id of the membership row itself, not of the group or the member. Grade bindings have no
    // such id and are named by their pair of ids.
    int64_t Id = 0;
    int64_t GroupId = 0;
    // The same kind of id that the grade records call "member_id", so rename the key when passing
    // values between the two.
    int64_t UserId = 0;
    std::optional<utility::DateTime> CreateTime;
    static constexpr auto fields = std::tuple{
        rec::Field{"id", &MemberGroupRelationModel::Id, "", "会员组关系ID"},
        rec::Field{"group_id", &MemberGroupRelationModel::GroupId, "", "会员组ID"},
        rec::Field{"user_id", &MemberGroupRelationModel::UserId, "", "会员ID"},
        rec::Field{"create_time", &MemberGroupRelationModel::CreateTime, "", "创建时间"},
    };
};

// Has both the row's id and its pair: the id tells which membership is meant, and the pair gives
// its group and member. For example, id 12 with group_id 3 and user_id 7 puts member 7 in group 3
// through row 12.
struct MemberGroupRelationUpdateModel {
    int64_t Id = 0;
    int64_t GroupId = 0;
    int64_t UserId = 0;
    static constexpr auto fields = std::tuple{
        rec::Field{"id", &MemberGroupRelationUpdateModel::Id, "", "会员组关系ID"},
        rec::Field{"group_id", &MemberGroupRelationUpdateModel::GroupId, "", "会员组ID"},
        rec::Field{"user_id", &MemberGroupRelationUpdateModel::UserId, "", "会员ID"},
    };
};

// Names a membership by its two ids, for use where the id of the row is not at hand. Both are
// int64_t, so swapping them compiles without an error; the group comes first.
struct MemberGroupPairModel {
    int64_t GroupId = 0;
    int64_t UserId = 0;
    static constexpr auto fields = std::tuple{
        rec::Field{"group_id", &MemberGroupPairModel::GroupId, "", "会员组ID"},
        rec::Field{"user_id", &MemberGroupPairModel::UserId, "", "会员ID"},
    };
};

}  // namespace input
