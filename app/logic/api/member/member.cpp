/*
 * Writes one fixed line to the log and leaves the context unused.
 */
#include "app/logic/api/member/member.h"

#include "utility/logger.h"

namespace logic::api {

void sMember::Test(model::Context&) { utility::Info("apiService--WithMember--test..."); }

}  // namespace logic::api
