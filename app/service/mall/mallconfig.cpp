#include "app/service/mall/mallconfig.h"

#include "app/service/registry.h"

namespace service::mall {

bool StorefrontName(std::string_view name) {
    // Characters, not bytes: a name of five Chinese characters passes.
    size_t chars = 0;
    for (unsigned char ch : name)
        if ((ch & 0xC0) != 0x80) ++chars;
    return chars <= 5 || name.starts_with("mall_");
}

TARVO_SERVICE_SLOT(IMallConfig, MallConfig)

}  // namespace service::mall
