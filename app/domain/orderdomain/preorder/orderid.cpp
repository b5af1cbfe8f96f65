/*
 * Hands out order ids as decimal text from one generator shared by the whole process; the first
 * call to OrderIds builds it, so InitOrderIds merely brings that build, and a possible failure of
 * it, forward to startup.
 */
#include "app/domain/orderdomain/preorder/orderid.h"

#include <exception>
#include <memory>

#include "utility/logger.h"

namespace preorder {
namespace {

std::unique_ptr<snowflake::Generator> Build() {
    try {
        return std::make_unique<snowflake::Generator>(snowflake::kCheckoutLayout, snowflake::CheckoutMachineId(),
                                                      snowflake::kEpoch2022Ms);
    } catch (const std::exception& e) {
        utility::Error(std::string("order id generator: ") + e.what());
        utility::Fatal("preorder_id builder is nil");
    }
}

}  // namespace

snowflake::Generator& OrderIds() {
    static std::unique_ptr<snowflake::Generator> generator = Build();
    return *generator;
}

void InitOrderIds() { OrderIds(); }

std::string NewOrderId() { return OrderIds().NextText(); }

}  // namespace preorder
