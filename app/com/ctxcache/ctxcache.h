// Rows that storefront requests read far more often than they change, kept in this process's
// memory for all its requests, in two domains of their own:
// - the context (Through): the shop of a domain, a shop's view of a language, shop rows, shop and
//   platform settings, a shop's warehouses, the platform's freight templates and carry modes;
// - the catalogue (CatalogueThrough): the goods pages, whose rows (a SKU's stock among them)
//   change with every stock event, so that their changes must not drop the context's copies.
//
// Each domain's copies are kept under a version: a random token in Redis (kVersionKey and
// kCatalogueVersionKey under the configured prefix), shared by every process on the database. A
// request reads both tokens at once, before its first cached read, and keeps them for the rest of
// the request (its background contexts too, see RequestScope); a token other than the one a
// domain's copies were made under drops them all. Every committed write to one of a domain's
// tables (the data layer tells this module, see db::WatchWrites) sets a new token of that domain
// and drops this process's copies of it at once, so that every process drops them on its next
// request (a token that could not be set is set again until Redis takes it). Copies also lapse
// after `server.contextCacheTtl` seconds (60 when unset; 0 keeps none). Without an answer from
// Redis nothing is read from copies: the reads go to the database.
//
// The memory of each domain is bounded: at most kMaxEntries copies, of at most kMaxBytes
// estimated bytes (Bytes) together; past either bound the copies least recently read are
// dropped, down to three quarters of both, so that a process serving a shop of 200,000 goods
// keeps the pages its shoppers read most, not all of them.
//
//   auto row = ctxcache::Through<std::optional<entity::MallShops>>(
//       ctx, ctxcache::Key("shop", {std::to_string(shopId)}), [&] { return /* the query */; });
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/model/context.h"
#include "utility/record/record.h"

namespace redisservice {
class Args;
struct Reply;
}  // namespace redisservice

namespace ctxcache {

enum class Domain { Context = 0, Catalogue = 1 };
inline constexpr int kDomains = 2;

// The Redis keys of the version tokens, before the key prefix.
inline constexpr std::string_view kVersionKey = "ctxcache:version";
inline constexpr std::string_view kCatalogueVersionKey = "ctxcache:catalogue";
// The member of model::Context::Data holding the versions the context read (Versions; a version
// is empty when Redis did not answer: nothing is then read from that domain's copies).
inline constexpr std::string_view kContextVersion = "ctxcache.version";
struct Versions {
    std::string of[kDomains];
};

// The tables whose rows the context domain keeps: a write to one of them sets a new version.
const std::vector<std::string>& WatchedTables();
// The same for the catalogue domain.
const std::vector<std::string>& CatalogueTables();

// The bounds of each domain's copies (see above), of the context's and of the catalogue's.
inline constexpr size_t kMaxEntries[kDomains] = {10000, 20000};
inline constexpr size_t kMaxBytes[kDomains] = {size_t{32} << 20, size_t{128} << 20};

// The memory a value holds, estimated: its own size with what its texts, lists and optionals
// hold, through the fields of records and the `List` of a page (a type that is neither counts
// its size alone).
template <class V>
size_t Bytes(const V& v) {
    if constexpr (rec::Record<V>) {
        size_t n = sizeof(V);
        rec::ForEachField(v, [&](const auto&, const auto& member) { n += Bytes(member) - sizeof(member); });
        return n;
    } else if constexpr (std::is_same_v<V, std::string>) {
        return sizeof(V) + (v.capacity() > 15 ? v.capacity() + 1 : 0);
    } else if constexpr (rec::IsOptional<V>::value) {
        return sizeof(V) + (v ? Bytes(*v) - sizeof(*v) : 0);
    } else if constexpr (rec::IsVector<V>::value) {
        size_t n = sizeof(V) + (v.capacity() - v.size()) * sizeof(typename V::value_type);
        for (const auto& e : v) n += Bytes(e);
        return n;
    } else if constexpr (rec::IsStringMap<V>::value) {
        size_t n = sizeof(V);
        for (const auto& [k, e] : v) n += 48 + Bytes(k) + Bytes(e);  // a tree node's links and colour
        return n;
    } else if constexpr (std::is_same_v<V, std::shared_ptr<const std::string>>) {
        return sizeof(V) + 32 + (v ? Bytes(*v) : 0);  // with the shared count
    } else if constexpr (requires { v.List; }) {
        return sizeof(V) + Bytes(v.List) - sizeof(v.List);
    } else {
        return sizeof(V);
    }
}

// The key of one kind of read with the values of its query, in order; only the last part may
// hold any text (the parts are joined with a control character).
std::string Key(std::string_view kind, std::initializer_list<std::string_view> parts);
// Ids in their order as one part of a key ("3,1,2,").
std::string Ids(const std::vector<int64_t>& ids);

namespace detail {
// The version of the domain this context's reads may use copies under; none when they must go
// to the database (Redis did not answer, or the context's transaction has changed a watched
// table).
const std::string* Usable(model::Context& ctx, Domain d);
std::shared_ptr<const void> Find(Domain d, const std::string& key, const std::string& version);
void Keep(Domain d, std::string key, std::shared_ptr<const void> value, size_t bytes, const std::string& version);

template <class T, class Load, class KeepIf>
T Through(Domain d, model::Context& ctx, std::string key, Load&& load, KeepIf&& keep) {
    const std::string* version = Usable(ctx, d);
    if (!version) return std::forward<Load>(load)();
    if (auto hit = Find(d, key, *version)) return *static_cast<const T*>(hit.get());
    T value = std::forward<Load>(load)();
    if (keep(value)) Keep(d, std::move(key), std::make_shared<const T>(value), Bytes(value), *version);
    return value;
}
}  // namespace detail

// The answer of load() for `key`: the copy kept under the context's version, else what load()
// answers now, kept for the next requests while the version stays (and keep(answer) holds). A
// failure of load() passes unchanged and is not kept. Copies of one key must all have the type T.
template <class T, class Load, class Keep = bool (*)(const T&)>
T Through(
    model::Context& ctx, std::string key, Load&& load, Keep&& keep = [](const T&) { return true; }) {
    return detail::Through<T>(Domain::Context, ctx, std::move(key), std::forward<Load>(load),
                              std::forward<Keep>(keep));
}

// Through, in the catalogue domain (the rows of CatalogueTables).
template <class T, class Load, class Keep = bool (*)(const T&)>
T CatalogueThrough(
    model::Context& ctx, std::string key, Load&& load, Keep&& keep = [](const T&) { return true; }) {
    return detail::Through<T>(Domain::Catalogue, ctx, std::move(key), std::forward<Load>(load),
                              std::forward<Keep>(keep));
}

// CatalogueThrough for a value made of rows of both domains (a storefront page with the shop's
// settings): the copy is kept with the catalogue's and under the context's version too, so that
// a change to either drops it. Without a version of both, load() answers.
template <class T, class Load, class Keep = bool (*)(const T&)>
T BothThrough(
    model::Context& ctx, std::string_view kind, std::initializer_list<std::string_view> parts, Load&& load,
    Keep&& keep = [](const T&) { return true; }) {
    const std::string* context = detail::Usable(ctx, Domain::Context);
    if (!context) return std::forward<Load>(load)();
    std::string key = Key(kind, {*context});
    for (std::string_view p : parts) {
        key += '\x1f';
        key += p;
    }
    return detail::Through<T>(Domain::Catalogue, ctx, std::move(key), std::forward<Load>(load),
                              std::forward<Keep>(keep));
}

// Reads the versions for the context (and its request, see RequestScope) now, in one round trip
// with the caller's command `extra`, when they are still to be read: true with extra's reply in
// `reply`. False when they were read before, or Redis is away or fails (the versions are then
// read as ever, at the first cached read): the caller runs its command itself.
bool ReadVersionsWith(model::Context& ctx, const redisservice::Args& extra, redisservice::Reply& reply);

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

// A watched row of the domain changed: drops this process's copies of it and sets a new version
// token in Redis. When Redis refuses that (logged), the change is told again, by this process's
// next version read and every 200 ms by a thread of its own, until Redis takes it: the other
// processes drop their copies within that of Redis taking writes again.
void Changed(Domain d = Domain::Context);
// Drops this process's copies of both domains; the versions stay (a new database, rows written
// past the data layer).
void DropLocal();
// The copies held now, of both domains.
size_t Size();
// The copies of one domain held now, and their estimated bytes.
std::pair<size_t, size_t> Held(Domain d);

}  // namespace ctxcache
