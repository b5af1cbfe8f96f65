/*
 * Keeps the table of hosts that lead to shops, answers whether a web origin belongs to one, and
 * checks domain names in parallel. One is the shared look-up by exact host, cached through the
 * context, and both HoldsOrigin and Add rely on it. Writes of a host go through HostWrite, so a
 * duplicate gives the same error whether the look-up or the unique key finds it. The resolver and
 * the number of parallel look-ups are fixed at construction.
 */
#include "app/logic/admin/shopdomain/shopdomain.h"

#include <algorithm>
#include <atomic>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "app/com/ctxcache/ctxcache.h"
#include "app/dao/mall_shop_domain.h"
#include "db/error.h"
#include "xerror/xerror.h"

namespace logic::admin {
namespace {

// A host held twice is refused as the host being taken: the unique key on `domain` answers
// the race the look-up before the write cannot see.
template <class F>
decltype(auto) HostWrite(F&& f) {
    try {
        return db::Mapped(std::forward<F>(f));
    } catch (const xerror::Error& e) {
        if (e == xerror::DATA_EXISTS) throw xerror::DOMAIN_EXIST;
        throw;
    }
}

}  // namespace

// At least one look-up is assumed, so 0 or a negative setting means the calling thread works
// alone.
sShopdomain::sShopdomain(stringutil::Resolver resolve, int lookups)
    : resolve_(std::move(resolve)), lookups_(std::max(1, lookups)) {}

// A host nobody holds is an empty optional and not an error, so callers can test it directly.
std::optional<entity::MallShopDomain> sShopdomain::One(model::Context& ctx, std::string_view domain) {
    return ctxcache::Through<std::optional<entity::MallShopDomain>>(ctx, ctxcache::Key("domain", {domain}), [&] {
        return db::Mapped([&] {
            return dao::MallShopDomain.Ctx(ctx)
                .Where(dao::MallShopDomain.Columns().Domain, std::string(domain))
                .First<entity::MallShopDomain>();
        });
    });
}

bool sShopdomain::HoldsOrigin(model::Context& ctx, std::string_view origin, int64_t shopId) {
    const size_t sep = origin.find("://");
    if (sep == std::string_view::npos) return false;
    const std::string_view scheme = origin.substr(0, sep);
    if (scheme != "http" && scheme != "https") return false;
    const std::string_view host = origin.substr(sep + 3);
    // An origin ends after host and port, so text with a path, query, fragment, user part or
    // brackets is refused before the database is asked.
    if (host.empty() || host.find_first_of("/?#@ \\[]") != std::string_view::npos) return false;
    // A row with exactly this host settles the answer, even when it is no; the search for ported
    // rows below runs only without one.
    if (auto row = One(ctx, host)) return row->ShopId > 0 && (shopId <= 0 || row->ShopId == shopId);
    // An origin that names a port needs its exact row, so "shop.example:8443" is not matched by a
    // row for "shop.example:9000".
    if (host.find(':') != std::string_view::npos) return false;
    // No port in the origin: a row of the host with one counts too.
    const std::string shop = std::to_string(std::max<int64_t>(shopId, 0));
    return ctxcache::Through<bool>(ctx, ctxcache::Key("domain-ported", {shop, host}), [&] {
        return db::Mapped([&] {
            const auto& cols = dao::MallShopDomain.Columns();
            // The colon closes the host name: "shop.example:" matches "shop.example:8443" but not
            // "shop.example.org".
            auto q = dao::MallShopDomain.Ctx(ctx)
                         .WhereLike(cols.Domain, std::string(host) + ":", db::Like::Prefix)
                         .WhereGT(cols.ShopId, 0);
            if (shopId > 0) q = q.Where(cols.ShopId, shopId);
            return q.Count() > 0;
        });
    });
}

entity::MallShopDomain sShopdomain::Get(model::Context& ctx, int64_t domainId) {
    return db::Mapped([&] {
        return dao::MallShopDomain.Ctx(ctx)
            .Where(dao::MallShopDomain.Columns().DomainId, domainId)
            .One<entity::MallShopDomain>();
    });
}

int64_t sShopdomain::Add(model::Context& ctx, const entity::MallShopDomain& domain) {
    const auto& cols = dao::MallShopDomain.Columns();
    // A DomainId of 0 or less inserts a new row, and a positive one updates that row; either way
    // the row's id is returned.
    if (domain.DomainId <= 0) {
        std::optional<entity::MallShopDomain> held;
        try {
            held = One(ctx, domain.Domain);
        } catch (const xerror::Error&) {
            // A failed look-up does not stop the insert; the unique key still guards the host.
        }
        if (held) throw xerror::DOMAIN_EXIST;
        entity::MallShopDomain row = domain;
        // A negative id from the caller must not reach the insert, which hands out the id itself.
        row.DomainId = 0;
        return HostWrite([&] { return dao::MallShopDomain.Ctx(ctx).InsertAndGetId(row); });
    }
    dao::MallShopDomain.Transaction(ctx, [&](model::Context& ctx, db::Tx&) {
        // The stored row is read first, and its shop has to match the one passed in, so an update
        // cannot move a domain to another shop.
        entity::MallShopDomain stored = Get(ctx, domain.DomainId);
        if (stored.ShopId != domain.ShopId) throw xerror::NO_PERMISSION_SHOP;
        // One host serves one shop: renaming a row onto a host another row holds is refused.
        if (auto held = One(ctx, domain.Domain); held && held->DomainId != domain.DomainId)
            throw xerror::DOMAIN_EXIST;
        // The shop's main rows are cleared before this row is written. In the reverse order the
        // clearing would also reset the row just made main. The transaction keeps a failed write
        // from leaving the shop without its former main domain.
        if (domain.IsMain == 1)
            db::Mapped([&] {
                dao::MallShopDomain.Ctx(ctx)
                    .Where(cols.ShopId, domain.ShopId)
                    .Where(cols.IsMain, 1)
                    .Update(db::Data{{cols.IsMain, 0}});
            });
        HostWrite([&] { dao::MallShopDomain.Ctx(ctx).Where(cols.DomainId, domain.DomainId).Update(domain); });
    });
    return domain.DomainId;
}

// isMain is the value to match, so 0 asks for a secondary domain. When several rows match, the one
// with the lowest DomainId answers, which keeps the result stable between calls.
entity::MallShopDomain sShopdomain::GetMain(model::Context& ctx, int64_t shopId, int isMain) {
    const auto& cols = dao::MallShopDomain.Columns();
    return db::Mapped([&] {
        return dao::MallShopDomain.Ctx(ctx)
            .Where(cols.ShopId, shopId)
            .Where(cols.IsMain, isMain)
            .OrderAsc(cols.DomainId)
            .One<entity::MallShopDomain>();
    });
}

service::admin::ShopDomainList sShopdomain::List(model::Context& ctx,
                                                 const service::admin::ShopDomainListInp& in) {
    const auto& cols = dao::MallShopDomain.Columns();
    service::admin::ShopDomainList out;
    db::Mapped([&] {
        auto q = dao::MallShopDomain.Ctx(ctx);
        // Both filters are optional and combine; the domain text may match anywhere in the host.
        // The total is counted after them and before paging.
        if (in.ShopId > 0) q = q.Where(cols.ShopId, in.ShopId);
        if (!in.Domain.empty()) q = q.WhereLike(cols.Domain, "%" + in.Domain + "%", db::Like::Pattern);
        out.TotalCount = q.Count();
        out.List = q.OrderDesc(cols.DomainId).Page(in.Page, in.Limit).All<entity::MallShopDomain>();
    });
    return out;
}

void sShopdomain::Delete(model::Context& ctx, int64_t domainId) {
    db::Mapped([&] {
        dao::MallShopDomain.Ctx(ctx).Where(dao::MallShopDomain.Columns().DomainId, domainId).Delete();
    });
}

bool sShopdomain::IsDomain(std::string_view text) { return stringutil::IsDomain(text, resolve_); }

std::vector<bool> sShopdomain::IsValidDomains(const std::vector<std::string>& domains) {
    // Chars and not bools: std::vector<bool> packs its elements into shared bits, so threads
    // writing neighbouring results would race.
    std::vector<char> valid(domains.size(), 0);
    std::atomic<size_t> next{0};
    auto work = [&] {
        // The atomic counter hands out an index once, so no domain is checked twice and no two
        // threads write the same slot. A slow look-up holds up only its own worker.
        for (size_t i = next++; i < domains.size(); i = next++)
            valid[i] = stringutil::IsValidDomain(domains[i], resolve_) ? 1 : 0;
    };
    // The calling thread is one of the workers; a thread that cannot be started leaves its
    // share to the others.
    size_t extra = std::min(domains.size(), static_cast<size_t>(lookups_));
    std::vector<std::jthread> pool;
    for (size_t w = 1; w < extra; ++w) {
        try {
            pool.emplace_back(work);
        } catch (const std::system_error&) {
            break;
        }
    }
    work();
    // Destroying the jthreads joins them, so it has to come before the results are read; otherwise
    // some slots could still be unwritten.
    pool.clear();
    return {valid.begin(), valid.end()};
}

}  // namespace logic::admin
