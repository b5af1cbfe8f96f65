// Replies of a Redis that takes no writes now: full (OOM under `noeviction`), a read-only replica
// (READONLY), still loading its data (LOADING) or unable to persist (MISCONF). Pool::Run throws
// RedisError for such a reply like any other; Pool::Pipeline throws it too (once every reply was
// read), so that no caller reads a refused write as an answer about its data. Callers that tell a
// busy Redis from other failures ask RefusesWrites.
#pragma once

#include <string_view>

namespace redisservice {

// Whether an error reply's text (or a RedisError's) is one of those refusals, also when a
// script's call was refused.
bool RefusesWrites(std::string_view error);

}  // namespace redisservice
