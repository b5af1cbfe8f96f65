// The public-path lists of the guarded route groups (business settings): a path (without its
// group prefix) is listed when an entry equals it exactly. An empty, unset or undecodable list
// lists nothing; a list that cannot be read (the database or Redis away) is SERVICE_BUSY.
#pragma once

#include <cstddef>
#include <string_view>

namespace model {
class Context;
}

namespace utils {
namespace auth {
// `router.admin.exceptLogin`: console paths that need no login.
bool IsExceptLogin(model::Context& ctx, std::string_view path);
// `router.admin.exceptAuth`: console paths the role check lets through.
bool IsExceptAuth(model::Context& ctx, std::string_view path);

// The rule of every password a person sets (a console, staff or storefront account made,
// changed or reset): at least kMinPasswordChars characters of UTF-8, else PASSWORD_LESS_6
// (7010), whose text states the rule. Hashes already stored are not judged.
inline constexpr size_t kMinPasswordChars = 6;
void RequireNewPassword(std::string_view plain);
}  // namespace auth
namespace mallAuth {
// `router.mall.exceptLogin`: storefront paths that need no member.
bool IsExceptLogin(model::Context& ctx, std::string_view path);
}  // namespace mallAuth
}  // namespace utils
