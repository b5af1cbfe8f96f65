// The store-service client of the caller's shop, for the console's funds and recharge.
#pragma once

namespace model {
class Context;
}
namespace transport {
class Client;
}

namespace adminController {

// The client of the caller's shop; an unknown shop is SHOP_DOES_NOT_EXIST, a shop never
// registered at the platform is registered first (its failure is the answer).
transport::Client ShopStoreClient(model::Context& ctx);

}  // namespace adminController
