// What every console controller reads about its caller.
#pragma once

#include <cstdint>

namespace model {
class Context;
}

namespace adminController {

// The caller's account id (a staff sub-account: its merchant's). Without one the request is
// answered with code 61 "Not Authorized" (in the caller's locale) and the handler goes no further
// (response::EndRequest).
int64_t GetUserId(model::Context& ctx);
// The caller's shop id, refused as GetUserId when 0.
int64_t GetShopId(model::Context& ctx);
// Whether the caller is the administrator (role 1).
bool IsAdmin(const model::Context& ctx);
// Refuses every caller but the administrator with 1102 NO_PERMISSION: platform-wide records.
void RequireAdmin(const model::Context& ctx);

// The refusal of account deletes: accounts are switched off (status "2") instead.
inline constexpr const char* kNoAccountDelete = "考虑安全暂时不允许删除用户，请选择禁用！";

}  // namespace adminController
