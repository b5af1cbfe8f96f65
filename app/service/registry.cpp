/*
 * Turns a read of an empty slot into a fatal message naming the interface.
 */
#include "app/service/registry.h"

#include <string>

#include "utility/logger.h"

namespace service {

void MissingImplementation(std::string_view interfaceName) {
    utility::Fatal("implement not found for interface " + std::string(interfaceName) + ", forgot register?");
}

}  // namespace service
