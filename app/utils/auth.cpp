#include "app/utils/auth.h"

#include <spdlog/spdlog.h>

#include "app/service/admin/config.h"
#include "utility/charset/charset.h"
#include "xerror/xerror.h"

namespace utils {
namespace {

using Reader =
    service::admin::Setting<std::vector<std::string>> (service::admin::IConfig::*)(model::Context&);

bool Listed(model::Context& ctx, Reader read, std::string_view path) {
    try {
        auto list = (service::admin::Config().*read)(ctx);
        if (!list.value) return false;
        return charset::IsExists(*list.value, path);
    } catch (const std::exception& e) {
        // A list that cannot be read says nothing about the path: the request is answered busy,
        // never as one that needs a login.
        spdlog::error("reading a public path list failed: {}", e.what());
        throw xerror::SERVICE_BUSY;
    }
}

}  // namespace

namespace auth {
bool IsExceptLogin(model::Context& ctx, std::string_view path) {
    return Listed(ctx, &service::admin::IConfig::RouterAdminExceptLogin, path);
}
bool IsExceptAuth(model::Context& ctx, std::string_view path) {
    return Listed(ctx, &service::admin::IConfig::RouterAdminExceptAuth, path);
}
}  // namespace auth

namespace mallAuth {
bool IsExceptLogin(model::Context& ctx, std::string_view path) {
    return Listed(ctx, &service::admin::IConfig::RouterMallExceptLogin, path);
}
}  // namespace mallAuth

}  // namespace utils

namespace utils::auth {

void RequireNewPassword(std::string_view plain) {
    size_t chars = 0;
    for (unsigned char c : plain) chars += (c & 0xC0) != 0x80;
    if (chars < kMinPasswordChars) throw xerror::PASSWORD_LESS_6;
}

}  // namespace utils::auth
