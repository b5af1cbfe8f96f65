// Paying a placed prepay: the payment credential a member asks for, then the payment attempt
// that gives the prepay and each of its orders new serials, records one paying flow per order
// and places the payment with the gateway.
//
//   std::string credential = paying::GenerateCredential(ctx, memberId, shopId, prepayId);
//   paying::Attempt a = paying::Pay(ctx, shopId, {prepayId, credential, "18", "NATIVE"});
//   if (!a.Result) ...;   // another attempt holds the paying lock for a.LockTtl more seconds
//
// A prepay is usable for the request's shop when its cached prepay credential ("prepay_" +
// prepay id) reads without errors and one of its orders belongs to that shop; anything else
// answers INVALID_PREPAY_CREDENTIAL (3012), as a prepay that does not exist does.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/dao/checkout.h"
#include "app/domain/orderdomain/payment/payment.h"
#include "app/model/context.h"

namespace paying {

// The lifetime of a payment credential.
inline constexpr int64_t kCredentialSeconds = 600;

// prepay id + "_payemnt_credential" (the key is spelled so).
std::string CredentialKey(std::string_view prepayId);

// The cached prepay credential when it is usable for the shop; 3012 otherwise.
dao::PreorderResult UsablePrepay(model::Context& ctx, int64_t shopId, const std::string& prepayId);

// A new payment credential (a KSUID) of the member's prepay for kCredentialSeconds, replacing
// an earlier one. 3012 for a prepay that is not usable for the shop or is another member's; a
// Redis failure passes unchanged.
std::string GenerateCredential(model::Context& ctx, int64_t memberId, int64_t shopId,
                               const std::string& prepayId);

struct PayInput {
    std::string PrepayId;
    std::string CredentialId;
    std::string PayWayId;  // decimal, unsigned 64-bit
    std::string SceneType;
};

struct Attempt {
    std::optional<payment::Result> Result;  // none: the paying lock is held
    int64_t LockTtl = 0;                    // the lock's seconds left when held (never below 0)
};

// One payment attempt. In this order: a pay way that is not an unsigned 64-bit decimal number
// (a plain error); a prepay not usable for the shop or a credential that is absent or differs
// (3012), nothing locked; the paying lock (30 s, never freed here; held: an Attempt without
// result); the prepay row (NO_DATA), not "PREPAID" (ORDER_PAID, 3106), its pay window over
// (3012); then, in one transaction, the master serial on the prepay (only while "PREPAID",
// else 3106), a sub serial on each order's prepay detail and a paying flow of status 0 per
// order; then the provider ("payment application not set", the gateway's failures unchanged;
// the rows written stay). Amounts sent are those of the payment currency; the sub-orders add
// up to the total.
Attempt Pay(model::Context& ctx, int64_t shopId, const PayInput& in);

}  // namespace paying
