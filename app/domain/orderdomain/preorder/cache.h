// The Redis keys of checkout, in one place: the member's last priced preview, the member's
// promotion record, the prepay credential of placed orders, three locks and the search-console
// sitemap lists. Records are stored as JSON; every key is written with its lifetime in the same
// command. Ids are written in decimal.
//
//   key                              value                       lifetime
//   "preview_" + member id           OrderComponent              given by the writer (1800 s)
//   "preorder_promo" + member id     Promo                       given by the writer (86400 s)
//   "prepay_" + prepay id            PreorderResult, no preview  given by the writer (1800 s)
//   "orderlock_" + member id         lock token                  a lease (OrderLockLease, 15 s)
//   the caller's key ("Operate_" + member id for promotion codes)  lock token   1800 s
//   "payinglock_" + prepay id        lock token                  30 s
//   "pre_google_sitemap_" + site URL list of GetSitemapResponse  1800 s
//
// A held lock is xerror::LOCK_IN_USE (2100), which each caller turns into its own coded error
// (order placement INVALID_PREVIEW_CREDENTIAL, payment ORDER_PAYING, promotion codes
// CLICK_SPEED_TOO_FAST_ERR). The order and promotion locks answer a token and are freed only with
// it, so a holder whose lock lapsed never frees another's. The paying lock is freed by another
// request (the paid notification), so its free is a plain delete. Redis failures pass as
// redisservice::RedisError.
//
//   preorder::Cache cache(ctx);
//   std::string token = cache.TryLockOrder(memberId);
//   ...
//   cache.FreeOrderLock(memberId, token);
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/dao/checkout.h"
#include "app/dao/promo.h"
#include "app/dao/sitemap_google.h"
#include "app/model/context.h"

namespace redisservice {
class Args;
class Pool;
class RedisService;
}  // namespace redisservice

namespace preorder {

// The member's order lock is a lease: this long unless the setting "checkout.orderLockLease"
// (seconds, at least 1) says otherwise, renewed while the placement runs
// (placement::ClaimCheckout), so a process that dies mid-placement keeps the member out only
// that long.
inline constexpr int64_t kOrderLockLeaseSeconds = 15;
int64_t OrderLockLease();
inline constexpr int64_t kPromoLockSeconds = 1800;
inline constexpr int64_t kPayingLockSeconds = 30;
inline constexpr int64_t kSitemapSeconds = 1800;

class Cache {
public:
    // On the default Redis group.
    explicit Cache(model::Context& ctx);
    Cache(model::Context& ctx, std::shared_ptr<redisservice::Pool> redis);

    // The member's preview for `ttl` seconds.
    void SetPreviewCredential(int64_t memberId, const dao::OrderComponent& preview, int64_t ttl) const;
    // NO_CACHE (2400) when absent or empty, PARSE_FORMAT_ERROR (2401) when it does not decode.
    dao::OrderComponent GetPreviewCredential(int64_t memberId) const;
    void ClearPreviewCache(int64_t memberId) const;
    // SetPreviewCredential, and in the same round trip (after the store) the member's promotion
    // record of `previewSerialId` as GetPromo reads it: none where GetPromo answers NO_CACHE.
    // A failed store throws as SetPreviewCredential does.
    std::optional<dao::Promo> SetPreviewCredentialAndGetPromo(int64_t memberId, const dao::OrderComponent& preview,
                                                              int64_t ttl, std::string_view previewSerialId) const;

    // The member's promotion record for `ttl` seconds; a null record is the plain error
    // "data is nil".
    void SetPromo(int64_t memberId, const dao::Promo* promo, int64_t ttl) const;
    // The record of that preview serial: any failure, or a record of another serial, is
    // NO_CACHE (2400).
    dao::Promo GetPromo(int64_t memberId, std::string_view previewSerialId) const;
    // NO_CACHE (2400) when absent or empty, PARSE_FORMAT_ERROR (2401) when it does not decode.
    dao::Promo GetPromoCache(int64_t memberId) const;
    void ClearPromo(int64_t memberId) const;
    // The command that removes the member's preview and promotion caches, for a pipeline of the
    // caller's.
    redisservice::Args ClearCheckoutCommand(int64_t memberId) const;

    // Clears the record's preview id (in the caller's record) and stores it under its prepay id
    // for `ttl` seconds; answers the prepay id.
    std::string SetPrepayCredential(dao::PreorderResult& prepay, int64_t ttl) const;
    // The text SetPrepayCredential stores (the record's preview id cleared now), and the
    // command that stores such a text, for a pipeline of the caller's.
    static std::string PrepayCredentialText(dao::PreorderResult& prepay);
    redisservice::Args PrepayCredentialCommand(std::string_view prepayId, std::string_view text,
                                               int64_t ttl) const;
    // Fills `out` with the stored record: NO_CACHE (2400) when absent or empty,
    // PARSE_FORMAT_ERROR (2401) when it does not decode. A record whose "errs" is not empty is
    // stored in `out` and its first error is thrown.
    void GetPrepayCredential(std::string_view prepayId, dao::PreorderResult& out) const;
    void ClearPrepayCache(std::string_view prepayId) const;

    // The member's order-placement lock for OrderLockLease() seconds: answers its token;
    // LOCK_IN_USE when held.
    std::string TryLockOrder(int64_t memberId) const;
    // Frees the lock while `token` holds it; answers whether it did.
    bool FreeOrderLock(int64_t memberId, std::string_view token) const;
    // A promotion-code lock on the caller's key: answers its token; LOCK_IN_USE when held.
    std::string TryLockPromo(std::string_view key) const;
    bool FreePromoLock(std::string_view key, std::string_view token) const;
    // The payment lock of a prepay (30 s); LOCK_IN_USE when held.
    void TryLockPaying(std::string_view prepayId) const;
    // Deletes the payment lock whoever took it.
    void FreePayingLock(std::string_view prepayId) const;
    // The payment lock's remaining seconds as Redis reports them: -2 when absent, -1 without a
    // lifetime.
    int64_t GetPayingLockTTL(std::string_view prepayId) const;

    // The sitemap list of a site for 1800 s; an empty site URL is the plain error "siteUrl is nil".
    void SetGoogleSiteMap(std::string_view siteUrl,
                          const std::vector<dao::GetSitemapResponse>& sitemaps) const;
    // The stored JSON text; empty when absent.
    std::string GetGoogleSiteMap(std::string_view siteUrl) const;

    static std::string PreviewKey(int64_t memberId);
    static std::string PromoKey(int64_t memberId);
    static std::string PrepayKey(std::string_view prepayId);
    static std::string OrderLockKey(int64_t memberId);
    static std::string PayingLockKey(std::string_view prepayId);
    static std::string SitemapKey(std::string_view siteUrl);

private:
    model::Context* ctx_;
    redisservice::RedisService Rs() const;
    std::shared_ptr<redisservice::Pool> redis_;
};

}  // namespace preorder
