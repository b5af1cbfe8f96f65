// Checks of the caller that the console logic shares.
#pragma once

#include <charconv>
#include <cstdint>
#include <string_view>

#include "app/model/context.h"
#include "utility/stringutil/stringutil.h"
#include "xerror/xerror.h"

namespace logic::admin {

// Whether the caller is the administrator itself (role 1, not one of its staff sub-accounts).
inline bool IsAdministrator(const model::Context& ctx) {
    return ctx.User && ctx.User->Role == 1 && ctx.User->SubMemberId <= 0;
}

// Platform-wide records are changed by the administrator only: NO_PERMISSION for anyone else.
inline void RequireAdministrator(const model::Context& ctx) {
    if (!IsAdministrator(ctx)) throw xerror::NO_PERMISSION;
}

// An id the request may send as any value: its whole-number text, 0 for anything else.
inline int64_t IdOf(std::string_view text) {
    text = stringutil::TrimSpace(text);
    int64_t id = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), id);
    return ec == std::errc() && end == text.data() + text.size() ? id : 0;
}

}  // namespace logic::admin
