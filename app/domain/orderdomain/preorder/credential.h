// The prepay credential: what order placement makes of a strict preview. It gets a prepay id,
// takes the exchange rates into the payment currency anew and derives the rows placement
// stores: one order row per shop, the lines, one prepay row with one detail per order and one
// billing-address row per order.
//
//   auto cred = preorder::NewPrepayCredential(result);   // a prepay id when it has none
//   cred.SetExchangeRate("EUR");                          // 3500, 3501: nothing changed
//   dao::OrderPersistence rows = cred.GetPersistence(1); // 2 for a pick-up order
//
// Prepay ids and payment serial ids come from the process's one prepay generator on
// snowflake::kCheckoutLayout, ticks counted from 1970-01-01 00:00:00 UTC; built at start
// (InitPrepayIds), the process stops with "prepay_id builder is nil" when it cannot be built.
#pragma once

#include <cstdint>
#include <string>

#include "app/dao/checkout.h"
#include "app/dao/persistence.h"
#include "utility/snowflake/snowflake.h"

namespace preorder {

// The pay window of a prepay: its end is this long after the credential's create time.
inline constexpr int64_t kPrepayWindowSeconds = 1800;

// Builds the prepay generator (once); ends the process when it cannot be built.
void InitPrepayIds();
// The generator (built on first use when InitPrepayIds did not run).
snowflake::Generator& PrepayIds();

class PrepayCredential {
public:
    const dao::PreorderResult& GetData() const { return data_; }
    // For every shop of the data, the shop's rate into `currency` (its quote currency as the
    // base); then the data's trans_currency and exchange_rates are these. SHOP_DOES_NOT_EXIST
    // when a shop cannot be read, CURRENCY_SETTER_WRONG when its currency settings hold no rates
    // or no rate into `currency`; a failure leaves the data as it was.
    void SetExchangeRate(const std::string& currency);
    // The rows of the placement (request id and prepay id left empty): each shop's order row
    // with `pickup_order` = pickup and status ORDER_WAIT_PAYMENT, its lines, its prepay detail
    // (quote and payment-currency amounts) and, when the data has a billing address, its
    // billing-address row; the prepay row "PREPAID", ending kPrepayWindowSeconds after the
    // data's create time. The payment amount is the converted total (the sum of the converted
    // orders' payments).
    dao::OrderPersistence GetPersistence(int32_t pickup) const;
    // A new id of the prepay generator, in decimal.
    std::string GenSerialID() const;

private:
    friend PrepayCredential NewPrepayCredential(dao::PreorderResult result);
    dao::PreorderResult data_;
};

// The credential of a priced result; a result without a prepay id gets a new one.
PrepayCredential NewPrepayCredential(dao::PreorderResult result);

}  // namespace preorder
