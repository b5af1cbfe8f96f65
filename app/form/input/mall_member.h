// Inputs of the storefront member operations.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "utility/datetime.h"
#include "utility/record/record.h"

namespace input {

// What a storefront member token is issued for (`GeToken`).
struct MallMemberGenerateTokenInp {
    int64_t MemberId = 0;
    std::string Lang;
    std::string Zone;
    static constexpr auto fields = std::tuple{
        rec::Field{"member_id", &MallMemberGenerateTokenInp::MemberId},
        rec::Field{"lang", &MallMemberGenerateTokenInp::Lang},
        rec::Field{"zone", &MallMemberGenerateTokenInp::Zone},
    };
};

// A password login: the captcha (`cid`, `code`), then the phone or, without one, the e-mail.
struct MallMemberLoginInp {
    std::string Lang;
    std::string Zone;
    std::string Phone;
    std::string Email;
    std::string Password;
    std::string Cid;
    std::string Code;
    static constexpr auto fields = std::tuple{
        rec::Field{"lang", &MallMemberLoginInp::Lang},         rec::Field{"zone", &MallMemberLoginInp::Zone},
        rec::Field{"phone", &MallMemberLoginInp::Phone},       rec::Field{"email", &MallMemberLoginInp::Email},
        rec::Field{"password", &MallMemberLoginInp::Password}, rec::Field{"cid", &MallMemberLoginInp::Cid},
        rec::Field{"code", &MallMemberLoginInp::Code},
    };
};

// One page of the console's member list; shop_id above 0 keeps that shop's relation rows.
struct MallShopMemberListInp {
    int64_t Page = 1;
    int64_t Limit = 10;
    int64_t ShopId = 0;
    static constexpr auto fields = std::tuple{
        rec::Field{"page", &MallShopMemberListInp::Page},
        rec::Field{"limit", &MallShopMemberListInp::Limit},
        rec::Field{"shop_id", &MallShopMemberListInp::ShopId},
    };
};

// One row of the console's member list: a member and one shop it belongs to (empty without
// one). No password, no salt.
struct AllShopMemberList {
    uint64_t MemberId = 0;
    std::string Nick;
    std::string Email;
    std::optional<utility::DateTime> CreateTime;
    std::string ShopId;
    static constexpr auto fields = std::tuple{
        rec::Field{"member_id", &AllShopMemberList::MemberId, "", "会员id"},
        rec::Field{"nick", &AllShopMemberList::Nick, "", "昵称"},
        rec::Field{"email", &AllShopMemberList::Email, "", "邮箱"},
        rec::Field{"create_time", &AllShopMemberList::CreateTime, "", "注册时间"},
        rec::Field{"shop_id", &AllShopMemberList::ShopId, "", "店铺id"},
    };
};

}  // namespace input
