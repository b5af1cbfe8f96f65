// IAddress: a member's address book (`mall_address`) and the billing addresses of placed orders
// (`mall_billing_address`). Callers pass the member; another member's address counts as missing.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "app/form/input/mall_lists.h"
#include "app/model/context.h"
#include "app/model/entity/mall_address.h"
#include "app/model/entity/mall_billing_address.h"

namespace service::mall {

class IAddress {
public:
    virtual ~IAddress() = default;
    // address_id 0 or less: a new row with every column (an insert failure unmapped). Otherwise
    // the row must be the member's (NO_DATA 2201 else) and every column is written, empty ones
    // included (an update failure unmapped). Answers the address id.
    virtual int64_t Add(model::Context& ctx, const entity::MallAddress& row) = 0;
    // NO_DATA when no such address exists; a row of another member is left alone without a
    // failure; a delete failure: "sql执行异常: ...".
    virtual void Delete(model::Context& ctx, int64_t addressId, int64_t memberId) = 0;
    // NO_DATA when there is none; database errors mapped.
    virtual entity::MallAddress GetByAddressId(model::Context& ctx, uint64_t addressId) = 0;
    // One page of the member's addresses, newest first, and their number; "sql执行异常: ...".
    virtual std::pair<std::vector<entity::MallAddress>, int64_t> List(model::Context& ctx,
                                                                      const input::AddressListInp& in) = 0;
    // Inserts the rows or updates the ones whose key exists; empty values are left out (an
    // existing row keeps them). Database errors mapped. As the `last` writes of the caller's
    // transaction, the last statement commits it when it changes a row (db::Model::Committing).
    virtual void SaveMultiBillingAddress(model::Context& ctx,
                                         const std::vector<entity::MallBillingAddress>& rows,
                                         bool last = false) = 0;
};

IAddress& Address();
void RegisterAddress(std::shared_ptr<IAddress> impl);

}  // namespace service::mall
