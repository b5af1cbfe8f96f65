// The caller of a request: the claims of its token. In replies the fields marked OmitEmpty are
// left out when empty.
#pragma once

#include <cstdint>
#include <string>

#include "utility/record/record.h"

namespace model {

struct Identity {
    int64_t Id = 0;  // merchant account (for a staff sub-account: its merchant)
    int64_t ShopId = 0;
    int64_t SubMemberId = 0;  // staff sub-account's own id
    int64_t PmemberId = 0;    // parent merchant account of a staff sub-account
    std::string Username;
    std::string RealName;
    std::string Avatar;
    std::string Email;
    std::string Mobile;
    int64_t VisitCount = 0;
    int64_t LastTime = 0;
    std::string LastIp;
    int64_t Role = 0;
    int64_t Exp = 0;      // expiry time, Unix seconds
    int64_t Expires = 0;  // the token's lifetime in seconds
    std::string App;
    std::string Lang;
    std::string Zone;

    static constexpr auto fields = std::tuple{
        rec::Field{"id", &Identity::Id},
        rec::Field{"shop_id", &Identity::ShopId},
        rec::Field{"sub_member_id", &Identity::SubMemberId},
        rec::Field{"pmember_id", &Identity::PmemberId}.OmitEmpty(),
        rec::Field{"username", &Identity::Username}.OmitEmpty(),
        rec::Field{"realname", &Identity::RealName}.OmitEmpty(),
        rec::Field{"avatar", &Identity::Avatar}.OmitEmpty(),
        rec::Field{"email", &Identity::Email}.OmitEmpty(),
        rec::Field{"mobile", &Identity::Mobile}.OmitEmpty(),
        rec::Field{"visit_count", &Identity::VisitCount}.OmitEmpty(),
        rec::Field{"last_time", &Identity::LastTime}.OmitEmpty(),
        rec::Field{"last_ip", &Identity::LastIp}.OmitEmpty(),
        rec::Field{"role", &Identity::Role},
        rec::Field{"exp", &Identity::Exp},
        rec::Field{"expires", &Identity::Expires},
        rec::Field{"app", &Identity::App}.OmitEmpty(),
        rec::Field{"lang", &Identity::Lang}.OmitEmpty(),
        rec::Field{"zone", &Identity::Zone}.OmitEmpty(),
    };
};

}  // namespace model
