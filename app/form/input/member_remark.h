// Read models of the remarks on customers.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>

#include "utility/datetime.h"
#include "utility/record/record.h"

namespace input {

// A remark as written; the shop is answered under "ShopId".
struct MemberRemarkModel {
    int64_t Id = 0;
    std::string Remark;
    int64_t MemberId = 0;
    // Empty when a remark has no creation time to give. Test it before reading, since
    // dereferencing an empty optional is undefined behaviour.
    std::optional<utility::DateTime> CreateTime;
    int64_t ShopId = 0;
    // Each entry ties an outside name to a member. The table has to stay below the members,
    // because the initialiser of a static member sees only the names declared above it. A new
    // member needs its own entry here, as nothing in the struct adds one.
    static constexpr auto fields = std::tuple{
        rec::Field{"id", &MemberRemarkModel::Id, "", "备注ID"},
        rec::Field{"remark", &MemberRemarkModel::Remark, "", "备注"},
        rec::Field{"member_id", &MemberRemarkModel::MemberId, "", "会员ID"},
        rec::Field{"create_time", &MemberRemarkModel::CreateTime, "", "创建时间"},
        rec::Field{"ShopId", &MemberRemarkModel::ShopId, "", "店铺ID"},
    };
};

// A remark of the shop's list, with the nick of its member.
struct MemberRemarkListModel {
    int64_t Id = 0;
    std::string Remark;
    int64_t MemberId = 0;
    // Not part of the plain remark above; it stays empty until the code that builds the list fills
    // it.
    std::string MemberName;
    std::optional<utility::DateTime> CreateTime;
    int64_t ShopId = 0;
    // The shop is keyed "ShopId" here too, among snake_case keys, so a client has to match that
    // exact spelling.
    static constexpr auto fields = std::tuple{
        rec::Field{"id", &MemberRemarkListModel::Id, "", "备注ID"},
        rec::Field{"remark", &MemberRemarkListModel::Remark, "", "备注"},
        rec::Field{"member_id", &MemberRemarkListModel::MemberId, "", "会员ID"},
        rec::Field{"member_name", &MemberRemarkListModel::MemberName, "", "会员昵称"},
        rec::Field{"create_time", &MemberRemarkListModel::CreateTime, "", "创建时间"},
        rec::Field{"ShopId", &MemberRemarkListModel::ShopId, "", "店铺ID"},
    };
};

// A remark on one member.
struct MemberRemarkItemModel {
    int64_t Id = 0;
    std::string Remark;
    int64_t MemberId = 0;
    std::optional<utility::DateTime> CreateTime;
    // There is no entry for the shop, so a caller that needs it must know it from elsewhere.
    static constexpr auto fields = std::tuple{
        rec::Field{"id", &MemberRemarkItemModel::Id, "", "备注ID"},
        rec::Field{"remark", &MemberRemarkItemModel::Remark, "", "备注"},
        rec::Field{"member_id", &MemberRemarkItemModel::MemberId, "", "会员ID"},
        rec::Field{"create_time", &MemberRemarkItemModel::CreateTime, "", "创建时间"},
    };
};

}  // namespace input
