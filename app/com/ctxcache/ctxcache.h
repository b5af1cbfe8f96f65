// Rows that nearly every storefront request reads and that change rarely (the shop of a domain,
// a shop's view of a language, shop rows, shop and platform settings, a shop's warehouses, the
// platform's freight templates and carry modes), kept in this process's memory for all its
// requests.
//
// The copies are kept under a version: a random token in Redis (the key kVersionKey under the
// configured prefix), shared by every process on the database. A request reads the token once,
// before its first cached read, and keeps it for the rest of the request (its background
// contexts too, see RequestScope); a token other than the one the copies were made under drops
// them all. Every committed write to a watched table (the data layer tells this module, see
// db::WatchWrites) sets a new token and drops this process's copies at once, so that every
// process drops its copies on its next request. Copies also lapse after
// `server.contextCacheTtl` seconds (60 when unset; 0 keeps none), the net for a token that could
// not be set. Without an answer from Redis nothing is read from copies: the reads go to the
// database.
//
//   auto row = ctxcache::Through<std::optional<entity::MallShops>>(
//       ctx, ctxcache::Key("shop", {std::to_string(shopId)}), [&] { return /* the query */; });
#pragma once

#include <cstddef>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/model/context.h"

namespace ctxcache {

// The Redis key of the version token, before the key prefix.
inline constexpr std::string_view kVersionKey = "ctxcache:version";
// The member of model::Context::Data holding the version the context read (a std::string,
// empty when Redis did not answer: nothing is then read from copies).
inline constexpr std::string_view kContextVersion = "ctxcache.version";

// The tables whose rows are kept: a write to one of them sets a new version.
const std::vector<std::string>& WatchedTables();

// The key of one kind of read with the values of its query, in order; only the last part may
// hold any text (the parts are joined with a control character).
std::string Key(std::string_view kind, std::initializer_list<std::string_view> parts);

namespace detail {
// The version this context's reads may use copies under; none when they must go to the
// database (Redis did not answer, or the context's transaction has changed a watched table).
const std::string* Usable(model::Context& ctx);
std::shared_ptr<const void> Find(const std::string& key, const std::string& version);
void Keep(std::string key, std::shared_ptr<const void> value, const std::string& version);
}  // namespace detail

// The answer of load() for `key`: the copy kept under the context's version, else what load()
// answers now, kept for the next requests while the version stays (and keep(answer) holds). A
// failure of load() passes unchanged and is not kept. Copies of one key must all have the type T.
template <class T, class Load, class Keep = bool (*)(const T&)>
T Through(
    model::Context& ctx, std::string key, Load&& load, Keep&& keep = [](const T&) { return true; }) {
    const std::string* version = detail::Usable(ctx);
    if (!version) return std::forward<Load>(load)();
    if (auto hit = detail::Find(key, *version)) return *static_cast<const T*>(hit.get());
    T value = std::forward<Load>(load)();
    if (keep(value)) detail::Keep(std::move(key), std::make_shared<const T>(value), *version);
    return value;
}

// While it lives, contexts of this thread that have read no version of their own (the background
// contexts a request's steps make) take the version the first of them read, so that one request
// reads the token once. The server holds one around each request.
class RequestScope {
public:
    RequestScope();
    ~RequestScope();
    RequestScope(const RequestScope&) = delete;
    RequestScope& operator=(const RequestScope&) = delete;

private:
    bool outer_;
};

// A watched row changed: drops this process's copies and sets a new version token in Redis. A
// Redis failure is logged (the other processes then keep their copies until they lapse).
void Changed();
// Drops this process's copies; the version stays (a new database, rows written past the data
// layer).
void DropLocal();
// The copies held now.
size_t Size();

}  // namespace ctxcache
