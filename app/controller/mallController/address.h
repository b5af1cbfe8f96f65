// The storefront address book of the logged-in member, and the countries the shop ships to
// (login-free).
#pragma once

#include "app/form/mallForm/address.h"
#include "app/model/context.h"

namespace mallController {

struct address {
    mallForm::AddressAddRes Add(model::Context& ctx, const mallForm::AddressAddReq& req);
    mallForm::AddressListRes List(model::Context& ctx, const mallForm::AddressListReq& req);
    void Delete(model::Context& ctx, const mallForm::AddressDeleteReq& req);
    // The shop's "PsCountry" configuration rows, every language.
    mallForm::AddressReceivingCountryRes ReceivingCountry(model::Context& ctx,
                                                          const mallForm::AddressReceivingCountryReq& req);
};

}  // namespace mallController
