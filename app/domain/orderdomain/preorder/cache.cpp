/*
 * Turns checkout records into JSON text under per-member, per-prepay or per-site Redis keys, and
 * back again. Writers build the key, serialise through JsonText and store with a lifetime; record
 * readers go through ReadRecord, so absent and undecodable text fail the same way for each. Most
 * calls go through a short-lived service from Rs(), while batched or raw commands use the shared
 * pool directly. The object keeps no record between calls, so what one call leaves for the next
 * lives in Redis, and order and promotion locks need the caller to carry the token from taking to
 * freeing.
 */
#include "app/domain/orderdomain/preorder/cache.h"

#include <algorithm>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/service/redisservice/pool.h"
#include "app/service/redisservice/redisservice.h"
#include "utility/cfgutil/cfgutil.h"
#include "utility/record/record_json.h"
#include "xerror/xerror.h"

namespace preorder {
namespace {

template <class R>
std::string JsonText(const R& record) {
    // Compact output with non-ASCII text kept as UTF-8. The replace handler swaps invalid UTF-8
    // bytes for U+FFFD; the default handler would throw, so one bad byte in a customer's text
    // would stop the store.
    return rec::ToJson(record).dump(-1, ' ', false, rec::Json::error_handler_t::replace);
}

// The record stored under a key: NO_CACHE when absent or empty, PARSE_FORMAT_ERROR when the text
// does not decode into it.
template <class R>
R ReadRecord(const redisservice::RedisService& rs, const std::string& key) {
    std::string text = rs.MustGetString(key);
    R out{};
    if (!rec::FromJsonText(text, out)) throw xerror::PARSE_FORMAT_ERROR;
    return out;
}

}  // namespace

Cache::Cache(model::Context& ctx) : Cache(ctx, redisservice::DefaultPool()) {}

Cache::Cache(model::Context& ctx, std::shared_ptr<redisservice::Pool> redis)
    : ctx_(&ctx), redis_(std::move(redis)) {}

redisservice::RedisService Cache::Rs() const { return redisservice::RedisService(redis_); }

std::string Cache::PreviewKey(int64_t memberId) { return "preview_" + std::to_string(memberId); }
// There is no underscore before the id: member 42 has "preview_42" but "preorder_promo42".
// Changing the form would leave records already stored out of reach.
std::string Cache::PromoKey(int64_t memberId) { return "preorder_promo" + std::to_string(memberId); }
std::string Cache::PrepayKey(std::string_view prepayId) { return "prepay_" + std::string(prepayId); }
std::string Cache::OrderLockKey(int64_t memberId) { return "orderlock_" + std::to_string(memberId); }
std::string Cache::PayingLockKey(std::string_view prepayId) { return "payinglock_" + std::string(prepayId); }
std::string Cache::SitemapKey(std::string_view siteUrl) {
    return "pre_google_sitemap_" + std::string(siteUrl);
}

void Cache::SetPreviewCredential(int64_t memberId, const dao::OrderComponent& preview, int64_t ttl) const {
    Rs().Set(PreviewKey(memberId), JsonText(preview), ttl);
}

dao::OrderComponent Cache::GetPreviewCredential(int64_t memberId) const {
    return ReadRecord<dao::OrderComponent>(Rs(), PreviewKey(memberId));
}

void Cache::ClearPreviewCache(int64_t memberId) const { Rs().Delete(PreviewKey(memberId)); }

std::optional<dao::Promo> Cache::SetPreviewCredentialAndGetPromo(int64_t memberId, const dao::OrderComponent& preview,
                                                                 int64_t ttl, std::string_view previewSerialId) const {
    const std::string previewKey = PreviewKey(memberId);
    const std::string promoKey = PromoKey(memberId);
    std::vector<redisservice::Args> commands;
    // Replies are read by position below, so the store must stay first and the read second.
    commands.push_back(redisservice::RedisService::SetCommand(previewKey, JsonText(preview), ttl));
    commands.emplace_back("GET", redisservice::Key{promoKey});
    std::vector<redisservice::Reply> replies = redis_->Pipeline(commands);
    // A pipeline is not a transaction: the GET runs even when the SET was refused, so the store's
    // reply is checked before the promotion is looked at.
    if (replies[0].IsError()) throw redisservice::RedisError(replies[0].str);
    // GetPromo's reading: a failure, no text, an empty or undecodable one or another serial's
    // record is none.
    std::optional<std::string> text = replies[1].Text();
    if (replies[1].IsError() || !text || text->empty()) return std::nullopt;
    dao::Promo promo{};
    // A promotion stored for serial "A1" is not returned to a preview with serial "B2"; it stays
    // in Redis untouched.
    if (!rec::FromJsonText(*text, promo) || promo.PreviewSerialId != previewSerialId) return std::nullopt;
    return promo;
}

void Cache::SetPromo(int64_t memberId, const dao::Promo* promo, int64_t ttl) const {
    if (!promo) throw std::runtime_error("data is nil");
    Rs().Set(PromoKey(memberId), JsonText(*promo), ttl);
}

dao::Promo Cache::GetPromo(int64_t memberId, std::string_view previewSerialId) const {
    dao::Promo promo;
    try {
        promo = GetPromoCache(memberId);
    } catch (const std::exception&) {
        // A Redis failure and undecodable text both end here, so callers handle one error.
        // GetPromoCache keeps them apart.
        throw xerror::NO_CACHE;
    }
    if (promo.PreviewSerialId != previewSerialId) throw xerror::NO_CACHE;
    return promo;
}

dao::Promo Cache::GetPromoCache(int64_t memberId) const {
    return ReadRecord<dao::Promo>(Rs(), PromoKey(memberId));
}

void Cache::ClearPromo(int64_t memberId) const { Rs().Delete(PromoKey(memberId)); }

redisservice::Args Cache::ClearCheckoutCommand(int64_t memberId) const {
    // One DEL takes both keys, so no reader sees one removed and the other still there. A key that
    // is already absent is no error.
    return redisservice::Args("DEL").AddKey(PreviewKey(memberId)).AddKey(PromoKey(memberId));
}

std::string Cache::PrepayCredentialText(dao::PreorderResult& prepay) {
    prepay.PreviewId.clear();
    return JsonText(prepay);
}

redisservice::Args Cache::PrepayCredentialCommand(std::string_view prepayId, std::string_view text,
                                                  int64_t ttl) const {
    return redisservice::RedisService::SetCommand(PrepayKey(prepayId), text, ttl);
}

std::string Cache::SetPrepayCredential(dao::PreorderResult& prepay, int64_t ttl) const {
    // Building the text changes only the preview id, so the key does not depend on which argument
    // is evaluated first.
    redis_->Run(PrepayCredentialCommand(prepay.PrepayId, PrepayCredentialText(prepay), ttl));
    return prepay.PrepayId;
}

void Cache::GetPrepayCredential(std::string_view prepayId, dao::PreorderResult& out) const {
    out = ReadRecord<dao::PreorderResult>(Rs(), PrepayKey(prepayId));
    // The record is assigned before this throw, so a caller that catches the error can still read
    // it. With several errors, only the first is reported.
    if (!out.Errs.empty()) throw xerror::Error(out.Errs.front().Code, out.Errs.front().Message);
}

void Cache::ClearPrepayCache(std::string_view prepayId) const { Rs().Delete(PrepayKey(prepayId)); }

int64_t OrderLockLease() {
    // A setting of 0 or -5 becomes 1, since Redis refuses a lifetime that is not positive; 40
    // stays 40.
    return std::max<int64_t>(1, cfgutil::GetInt("checkout.orderLockLease", kOrderLockLeaseSeconds));
}

std::string Cache::TryLockOrder(int64_t memberId) const {
    return Rs().TryLock(OrderLockKey(memberId), OrderLockLease());
}

bool Cache::FreeOrderLock(int64_t memberId, std::string_view token) const {
    return Rs().FreeLock(OrderLockKey(memberId), token);
}

std::string Cache::TryLockPromo(std::string_view key) const { return Rs().TryLock(key, kPromoLockSeconds); }

bool Cache::FreePromoLock(std::string_view key, std::string_view token) const {
    return Rs().FreeLock(key, token);
}

void Cache::TryLockPaying(std::string_view prepayId) const {
    // The token is dropped, so the lock ends by its lifetime or by FreePayingLock, which needs
    // only the prepay id.
    Rs().TryLock(PayingLockKey(prepayId), kPayingLockSeconds);
}

void Cache::FreePayingLock(std::string_view prepayId) const { Rs().Delete(PayingLockKey(prepayId)); }

int64_t Cache::GetPayingLockTTL(std::string_view prepayId) const {
    return redis_->Command("TTL", redisservice::Key{PayingLockKey(prepayId)}).integer;
}

void Cache::SetGoogleSiteMap(std::string_view siteUrl,
                             const std::vector<dao::GetSitemapResponse>& sitemaps) const {
    if (siteUrl.empty()) throw std::runtime_error("siteUrl is nil");
    Rs().Set(SitemapKey(siteUrl), JsonText(sitemaps), kSitemapSeconds);
}

std::string Cache::GetGoogleSiteMap(std::string_view siteUrl) const {
    return Rs().Get(SitemapKey(siteUrl)).value_or("");
}

}  // namespace preorder
