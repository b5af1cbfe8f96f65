// IMallMember: storefront members.
#pragma once

#include <memory>
#include <string>

#include "app/form/input/mall_member.h"
#include "app/model/context.h"

namespace service::mall {

class IMallMember {
public:
    virtual ~IMallMember() = default;
    // A storefront token for the member (role 1, app "mall", lifetime `jwtmall.expires`);
    // fails with "用户id不能为空" for member id 0.
    virtual std::string GenerateToken(model::Context& ctx, const input::MallMemberGenerateTokenInp& in) = 0;
};

IMallMember& MallMember();
void RegisterMallMember(std::shared_ptr<IMallMember> impl);

}  // namespace service::mall
