// A coded error with a detail after its key ("KEY::detail"): the reply reads
// "<KEY translated>:detail". Same code as the bare error; compares unequal to it.
#pragma once

#include <string>

#include "xerror/xerror.h"

namespace xerror {

inline Error Detailed(const Error& e, const std::string& detail) {
    return Error(e.Code(), e.Message() + "::" + detail);
}

}  // namespace xerror
