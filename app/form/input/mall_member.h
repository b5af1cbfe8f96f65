// Inputs of the storefront member operations.
#pragma once

#include <cstdint>
#include <string>

#include "utility/record/record.h"

namespace input {

// What a storefront member token is issued for.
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

}  // namespace input
