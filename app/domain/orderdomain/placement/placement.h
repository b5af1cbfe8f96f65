// Order placement: a checkout request priced strictly again and turned into placed orders.
// One warehouse per shop is picked from the Redis stock pool (the units stay reserved), then
// the rows are written in one transaction: the lines, one order per shop, the prepay with one
// detail per order, one billing address per order, the stock-change log of every line (the
// stock bus's handler joins the transaction) and the use of the promotion codes the preview
// applied. Only after the commit is the prepay credential cached under "prepay_" + prepay id
// and the member's preview and promotion caches deleted.
//
//   std::string prepayId = placement::Place(ctx, request, "EUR", /*pickUp=*/false);
//
// Nothing stays reserved after a failure: a refusal found before the pick reserves nothing, and
// any failure after it gives every picked unit back before the error leaves (the transaction
// has rolled the rows and the promotion uses back by then). The member's order lock is the
// caller's (see cOrder::CreateOrder).
#pragma once

#include <cstdint>
#include <string>

#include "app/domain/orderdomain/request.h"
#include "app/model/context.h"

namespace placement {

// The lifetime of the cached prepay credential, answered as `expire_in`.
inline constexpr int64_t kPrepaySeconds = 1800;

// Places the request's orders for request.MemberId in the transaction currency; answers the
// prepay id. Refusals, in the order they are looked for: the first problem of the preview's
// check and of its strict pricing (3007, 3009, 3002, 3013, ...), SHOP_DOES_NOT_EXIST (3500) for a
// shop that cannot be read, NOT_CREATE_POLICY (3701) for a "priority" shop without a priority
// row of an existing warehouse, WAREHOUSE_DOES_NOT_EXIST (3700) for another shop without
// warehouses, the promotion codes' re-check (NO_CACHE ignored), the pick's TOO_MANY_ORDERS
// (3105), NO_SKU_INFO (3603) and GOODS_OUT_OF_STOCK (3605), the rates' 3500 and 3501,
// WRONG_ORDER (3103) without prepay details, and the writes' own failures (a promotion code
// used up meanwhile: BENEFIT_CODE_USED_UP_ERROR, 4027).
std::string Place(model::Context& ctx, const orderdomain::OrderRequest& request,
                  const std::string& transCurrency, bool pickUp);

}  // namespace placement
