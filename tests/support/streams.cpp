/*
 * Reads and deletes queue streams through one Redis client, kept between calls and made anew when
 * a call names another key prefix.
 */
#include "tests/support/streams.h"

#include <memory>

#include "app/service/redisservice/pool.h"
#include "tests/support/env.h"

namespace testsupport {
namespace {

// A client under the current suite's key prefix (every suite has its own).
redisservice::Pool& Streams(const std::string& prefix) {
    // A returned reference is good only until a call with another prefix, which replaces the pool
    // behind it.
    static std::unique_ptr<redisservice::Pool> pool;
    static std::string poolPrefix;
    if (!pool || poolPrefix != prefix) {
        redisservice::Options o;
        o.port = TestRedisPort();
        o.prefix = prefix;
        pool = std::make_unique<redisservice::Pool>(o);
        poolPrefix = prefix;
    }
    return *pool;
}

}  // namespace

std::vector<nlohmann::ordered_json> StreamBodies(const std::string& prefix, const std::string& topic) {
    std::vector<nlohmann::ordered_json> out;
    // The range "-" to "+" takes the whole stream, oldest entry first. An entry is its id and then
    // a flat list of fields and values, so the last element of that list is the body.
    auto r = Streams(prefix).Command("XRANGE", redisservice::Key{"mall" + topic}, "-", "+");
    for (const auto& e : r.elements)
        out.push_back(nlohmann::ordered_json::parse(e.elements[1].elements.back().str));
    return out;
}

void DropStream(const std::string& prefix, const std::string& topic) {
    Streams(prefix).Command("DEL", redisservice::Key{"mall" + topic});
}

}  // namespace testsupport
