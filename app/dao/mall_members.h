// The accessor of `mall_members` (storefront members, shoppers) and its one instance. The
// generated part is app/dao/internal/mall_members.h; the hand-written queries of this table go
// here.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "app/dao/internal/mall_members.h"
#include "app/model/context.h"
#include "app/model/entity/mall_members.h"
#include "utility/record/record.h"

namespace dao {

// The profile fields a member may change; empty ones keep their stored value.
struct MemberProfile {
    std::string Phone;      // 用户手机号
    std::string Email;      // 用户邮箱
    std::string Nick;       // 用户昵称 (always made of the first and last name)
    std::string Avatar;     // 用户头像
    std::string LastIp;     // 注册IP
    std::string LastName;   // 姓
    std::string FirstName;  // 名
    static constexpr auto fields = std::tuple{
        rec::Field{"phone", &MemberProfile::Phone, "", "用户手机号"}.OmitEmpty(),
        rec::Field{"email", &MemberProfile::Email, "", "用户邮箱"}.OmitEmpty(),
        rec::Field{"nick", &MemberProfile::Nick, "", "用户昵称"}.OmitEmpty(),
        rec::Field{"avatar", &MemberProfile::Avatar, "", "用户头像"}.OmitEmpty(),
        rec::Field{"last_ip", &MemberProfile::LastIp, "", "注册IP"}.OmitEmpty(),
        rec::Field{"last_name", &MemberProfile::LastName, "", "姓"}.OmitEmpty(),
        rec::Field{"first_name", &MemberProfile::FirstName, "", "名"}.OmitEmpty(),
    };
};

class MallMembersDao : public internal::MallMembersDao {
public:
    // Inserts the whole member row (its member_id assigned by the database) and returns the new
    // id; the database failure passes unchanged.
    uint64_t InsertData(model::Context& ctx, entity::MallMembers data) const;
    // Writes the profile's non-empty fields, the nick being first name then last name; member 0
    // fails with "member_id不能为空". Returns memberId; the database failure passes unchanged.
    uint64_t Update(model::Context& ctx, uint64_t memberId, const MemberProfile& data) const;
    // 2201 NO_DATA for an unknown member.
    entity::MallMembers Profile(model::Context& ctx, uint64_t memberId) const;
    // One page (from 1) of the members banned everywhere; none when there is none.
    std::optional<std::vector<entity::MallMembers>> GetBanned(model::Context& ctx, int64_t page,
                                                              int64_t limit) const;
    void Banned(model::Context& ctx, uint64_t memberId) const;
    void UnBanned(model::Context& ctx, uint64_t memberId) const;
};

extern MallMembersDao MallMembers;

}  // namespace dao
