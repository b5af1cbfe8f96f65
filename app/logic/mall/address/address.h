// sAddress: the member's address book and the orders' billing addresses.
#pragma once

#include "app/service/mall/address.h"

namespace logic::mall {

// Add and Delete check the member; GetByAddressId does not, so its caller must compare MemberId.
class sAddress : public service::mall::IAddress {
public:
    // An AddressId of 0 or less inserts and returns the new id; a positive one updates and returns
    // the same id.
    int64_t Add(model::Context& ctx, const entity::MallAddress& row) override;
    void Delete(model::Context& ctx, int64_t addressId, int64_t memberId) override;
    entity::MallAddress GetByAddressId(model::Context& ctx, uint64_t addressId) override;
    std::pair<std::vector<entity::MallAddress>, int64_t> List(model::Context& ctx,
                                                              const input::AddressListInp& in) override;
    // Set last on the final write.
    void SaveMultiBillingAddress(model::Context& ctx, const std::vector<entity::MallBillingAddress>& rows,
                                 bool last = false) override;
};

}  // namespace logic::mall
