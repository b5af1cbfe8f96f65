#include "app/logic/mall/member/member.h"

#include <ctime>
#include <stdexcept>

#include "app/com/jwt/jwt.h"

namespace logic::mall {

std::string sMallMember::GenerateToken(model::Context& ctx, const input::MallMemberGenerateTokenInp& in) {
    if (in.MemberId == 0) throw std::runtime_error("用户id不能为空");
    model::Identity user;
    user.Id = in.MemberId;
    user.Role = 1;
    user.Expires = jwt::Expires(jwt::kMallExpires);
    user.Exp = static_cast<int64_t>(std::time(nullptr)) + user.Expires;
    user.App = "mall";
    user.Lang = in.Lang;
    user.Zone = in.Zone;
    return jwt::GenerateLoginMallMemberToken(ctx, user, false);
}

}  // namespace logic::mall
