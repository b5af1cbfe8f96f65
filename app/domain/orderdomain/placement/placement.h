// Order placement: a checkout request priced strictly again and turned into placed orders.
// One warehouse per shop is picked from the Redis stock pool (the units stay reserved), then
// the rows are written in one transaction: the lines, one order per shop, the prepay with one
// detail per order, one billing address per order, the stock-change log of every line and the
// reservation of its units on the warehouse's stock row (the stock bus's handler joins the
// transaction; a row that no longer has the units refuses it all) and the use of the promotion
// codes the preview applied. Only after the commit is the prepay credential cached under "prepay_" + prepay id
// and the member's preview and promotion caches deleted.
//
//   std::string prepayId = placement::Place(ctx, request, "EUR", /*pickUp=*/false);
//
// Nothing stays reserved after a failure: a refusal found before the pick reserves nothing, and
// any failure after it gives every picked unit back before the error leaves (the transaction
// has rolled the rows and the promotion uses back by then) once the database confirms that the
// prepay was not committed. The pick is recorded in the pool under the prepay id: when the
// process dies between the pick and the commit, or the give-back cannot run (the database or
// Redis away), SweepAbandonedPicks returns the units later. The commit checks that the record
// is still there while the prepay's key is locked, so a swept pick is never committed too.
//
// A checkout is placed once: the credential of a placement that may commit is kept under
// "placement_<member>_<preview serial>" until the answer that it is placed has been delivered,
// and a retry of that checkout (same member and preview serial) answers the earlier prepay when
// the database has it, instead of placing again. A checkout of the same serial after a
// delivered answer is a new one. The member's order lock is taken first, by Claim, as a lease
// whose loss stops the placement before its commit; Place frees it with its last writes.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/domain/orderdomain/request.h"
#include "app/model/context.h"
#include "app/service/redisservice/lease.h"

namespace placement {

// The lifetime of the cached prepay credential, answered as `expire_in`.
inline constexpr int64_t kPrepaySeconds = 1800;
// A pick record this old (by timeutil::NowUTC) belongs to a placement that died or failed
// without giving its units back: no live placement takes that long (its lease lapses first).
inline constexpr int64_t kPickAbandonSeconds = 60;

// The member's order lock, held as a lease, with what an earlier placement of the checkout left
// (its placement record and whether its answer was given), read in the round trip that takes
// the lock.
struct Claim {
    std::unique_ptr<redisservice::Lease> lease;
    std::optional<std::string> record;
    bool answered = false;
};
// Takes the order lock of the member (xerror::LOCK_IN_USE when another placement holds it) for
// the checkout of the preview serial.
Claim ClaimCheckout(int64_t memberId, const std::string& serial);

// Places the request's orders for request.MemberId in the transaction currency, under the claim
// of its checkout (ClaimCheckout with the request's member and preview serial); answers the
// prepay id. Refusals, in the order they are looked for: the first problem of the preview's
// check and of its strict pricing (3007, 3009, 3002, 3013, ...), SHOP_DOES_NOT_EXIST (3500) for a
// shop that cannot be read, NOT_CREATE_POLICY (3701) for a "priority" shop without a priority
// row of an existing warehouse, WAREHOUSE_DOES_NOT_EXIST (3700) for another shop without
// warehouses, the promotion codes' re-check (NO_CACHE ignored), the pick's TOO_MANY_ORDERS
// (3105), NO_SKU_INFO (3603) and GOODS_OUT_OF_STOCK (3605), the rates' 3500 and 3501,
// WRONG_ORDER (3103) without prepay details, GOODS_OUT_OF_STOCK (3605) when a stock row refuses
// the reservation (the pool was ahead of the database: its units go back and the picked
// warehouses' pools are rebuilt before a pick uses them again), and the writes' own failures (a promotion code
// used up meanwhile: BENEFIT_CODE_USED_UP_ERROR, 4027), SERVICE_BUSY (2600) when the claim's
// lease was lost before the commit, when the sweep took the pick back, or when the placed
// prepay's credential could not be cached (a retry answers it).
std::string Place(model::Context& ctx, const orderdomain::OrderRequest& request,
                  const std::string& transCurrency, bool pickUp, Claim& claim);
// The same under a claim of its own.
std::string Place(model::Context& ctx, const orderdomain::OrderRequest& request,
                  const std::string& transCurrency, bool pickUp);

// One pass of the sweep, under its own run lock ("inventory-pick-sweep"; held elsewhere: 0):
// every pick record older than kPickAbandonSeconds is settled, its units given back when its
// prepay was never committed and the record dropped when it was. Answers the number of
// records given back; a database or Redis failure ends the pass (thrown) and leaves the rest.
int64_t SweepAbandonedPicks(model::Context& ctx);

// A seam for tests: called with the step and the prepay id at "picked" (units taken, nothing
// written), "stored" (rows written, the commit to come) and "committed". Empty: none.
using StepHook = std::function<void(std::string_view step, const std::string& prepayId)>;
void SetStepHook(StepHook hook);

}  // namespace placement
