#include "app/dao/list_count.h"

#include <string>
#include <vector>

#include "app/service/redisservice/pool.h"
#include "utility/cfgutil/cfgutil.h"
#include "utility/digest/digest.h"

namespace dao {
namespace {

// The copy's key: the list's name and a digest of the count's statement and its values, each
// value marked with its kind (the text "1" and the integer 1 differ).
std::string KeyOf(std::string_view list, const db::Model& filtered) {
    std::vector<db::Value> args;
    std::string text = filtered.SelectSql(&args);
    for (const auto& a : args) {
        text.push_back('\x1f');
        text += std::to_string(a.Get().index());
        text.push_back(':');
        text += a.Text();
    }
    return "listcount:" + std::string(list) + ":" + digest::Hex(digest::Sha256(text));
}

}  // namespace

int64_t CachedCount(model::Context& ctx, std::string_view list, const db::Model& filtered) {
    const int64_t ttl = cfgutil::GetInt("server.listCountTtl", 10);
    if (ttl <= 0 || ctx.Tx) return filtered.Count();
    const std::string key = KeyOf(list, filtered);
    auto pool = redisservice::DefaultPool();
    try {
        redisservice::Reply r = pool->Command("GET", redisservice::Key{key});
        if (r.type == redisservice::Reply::Type::String) return std::stoll(r.str);
    } catch (const std::exception&) {
        return filtered.Count();  // no copy to trust: count here
    }
    const int64_t n = filtered.Count();
    try {
        pool->Command("SET", redisservice::Key{key}, std::to_string(n), "EX", ttl);
    } catch (const std::exception&) {
        // The next page counts again.
    }
    return n;
}

}  // namespace dao
