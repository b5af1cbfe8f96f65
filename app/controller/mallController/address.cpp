/*
 * Turns the address book's requests into calls of the mall address service. The member always
 * comes from the login and not from the form, and GetUserId ends the request without one, so no
 * address is read or written for a guest.
 */
#include "app/controller/mallController/address.h"

#include "app/controller/mallController/base.h"
#include "app/service/admin/mallconfig.h"
#include "app/service/mall/address.h"

namespace mallController {

mallForm::AddressAddRes address::Add(model::Context& ctx, const mallForm::AddressAddReq& req) {
    entity::MallAddress row;
    row.AddressId = req.address_id;
    row.MemberId = GetUserId(ctx);
    row.FirstName = req.first_name;
    row.LastName = req.last_name;
    row.Street = req.street;
    row.Apartment = req.apartment;
    row.City = req.city;
    row.State = req.state;
    row.ZipCode = req.zip_code;
    row.Country = req.country;
    row.Phone = req.phone;
    row.IsDefault = req.is_default;
    row.Sort = req.sort;
    return {service::mall::Address().Add(ctx, row)};
}

mallForm::AddressListRes address::List(model::Context& ctx, const mallForm::AddressListReq& req) {
    auto [rows, total] = service::mall::Address().List(ctx, {GetUserId(ctx), req.Page.page, req.Page.limit});
    // Page and limit are echoed as requested, while total is the service's count.
    return {std::move(rows), {req.Page.page, req.Page.limit, total}};
}

void address::Delete(model::Context& ctx, const mallForm::AddressDeleteReq& req) {
    // The member's id goes along with the address id, so the service knows on whose behalf the
    // address is deleted.
    service::mall::Address().Delete(ctx, req.address_id, GetUserId(ctx));
}

mallForm::AddressReceivingCountryRes address::ReceivingCountry(model::Context& ctx,
                                                               const mallForm::AddressReceivingCountryReq&) {
    // The shop comes from the domain cookie alone, so this works without a login, but an unknown
    // domain ends the request before the configuration is read.
    return {service::admin::MallConfig().All(ctx, GetShopId(ctx), "PsCountry")};
}

}  // namespace mallController
