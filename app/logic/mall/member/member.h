// sMallMember: storefront members.
#pragma once

#include "app/service/mall/member.h"

namespace logic::mall {

class sMallMember : public service::mall::IMallMember {
public:
    std::string GenerateToken(model::Context& ctx, const input::MallMemberGenerateTokenInp& in) override;
};

}  // namespace logic::mall
