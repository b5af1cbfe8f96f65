// Inputs and results of the merchant account operations.
#pragma once

#include <string>

#include "app/model/identity.h"
#include "utility/record/record.h"

namespace input {

struct AdminMemberLoginSignInp {
    std::string Username;
    std::string Password;
    std::string Device;
    std::string Cid;
    std::string Code;
    static constexpr auto fields = std::tuple{
        rec::Field{"username", &AdminMemberLoginSignInp::Username},
        rec::Field{"password", &AdminMemberLoginSignInp::Password},
        rec::Field{"device", &AdminMemberLoginSignInp::Device},
        rec::Field{"cid", &AdminMemberLoginSignInp::Cid},
        rec::Field{"code", &AdminMemberLoginSignInp::Code},
    };
};

// The identity of a login (its statistics those of the previous login) and the token.
struct AdminMemberLoginSignModel {
    model::Identity Identity;
    std::string Token;
    static constexpr auto fields = std::tuple{
        rec::Embed{&AdminMemberLoginSignModel::Identity},
        rec::Field{"token", &AdminMemberLoginSignModel::Token},
    };
};

}  // namespace input
