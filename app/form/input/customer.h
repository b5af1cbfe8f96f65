// Read models of the console's customers (storefront members) and blacklists.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>

#include "utility/datetime.h"
#include "utility/record/record.h"

namespace input {

// A member row as the console sees it: every column but the password hash and its salt.
struct CustomerRowModel {
    uint64_t MemberId = 0;
    std::string Nick;
    std::string LastName;
    std::string FirstName;
    std::string Email;
    std::string Phone;
    std::string Avatar;
    std::optional<utility::DateTime> CreateTime;
    std::string LastIp;
    int32_t IsBanned = 0;
    int32_t EmailVerifyStatus = 0;
    static constexpr auto fields = std::tuple{
        rec::Field{"member_id", &CustomerRowModel::MemberId, "", "会员ID"},
        rec::Field{"nick", &CustomerRowModel::Nick, "", "昵称"},
        rec::Field{"last_name", &CustomerRowModel::LastName, "", "姓"},
        rec::Field{"first_name", &CustomerRowModel::FirstName, "", "名"},
        rec::Field{"email", &CustomerRowModel::Email, "", "邮箱"},
        rec::Field{"phone", &CustomerRowModel::Phone, "", "手机号"},
        rec::Field{"avatar", &CustomerRowModel::Avatar, "", "头像"},
        rec::Field{"create_time", &CustomerRowModel::CreateTime, "", "注册时间"},
        rec::Field{"last_ip", &CustomerRowModel::LastIp, "", "注册IP"},
        rec::Field{"is_banned", &CustomerRowModel::IsBanned, "", "是否全局拉黑"},
        rec::Field{"email_verify_status", &CustomerRowModel::EmailVerifyStatus, "", "邮箱验证状态"},
    };
};

// A member found by tag, group or grade. All fields 0 or empty when the member row is missing.
struct MemberSummaryModel {
    int64_t MemberId = 0;
    std::string Nick;
    std::string Email;
    std::string CreateTime;  // "YYYY-MM-DD HH:MM:SS"
    static constexpr auto fields = std::tuple{
        rec::Field{"member_id", &MemberSummaryModel::MemberId, "", "会员ID"},
        rec::Field{"nick", &MemberSummaryModel::Nick, "", "昵称"},
        rec::Field{"email", &MemberSummaryModel::Email, "", "邮箱"},
        rec::Field{"create_time", &MemberSummaryModel::CreateTime, "", "注册时间"},
    };
};

}  // namespace input
