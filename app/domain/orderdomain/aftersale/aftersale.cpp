#include "app/domain/orderdomain/aftersale/aftersale.h"

#include <stdexcept>

namespace aftersale {

std::string NextId(snowflake::Generator& gen) {
    try {
        return gen.NextText();
    } catch (const std::runtime_error&) {
        throw std::runtime_error("over the time limit");
    }
}

std::string GenAfterSaleId() {
    // Made on first use; a failure to make it is thrown and tried again on the next call.
    static snowflake::Generator gen(snowflake::kCheckoutLayout, snowflake::CheckoutMachineId(),
                                    snowflake::kEpoch1970Ms);
    return NextId(gen);
}

}  // namespace aftersale
