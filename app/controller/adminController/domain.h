// The console's shop domains, in the caller's shop.
#pragma once

#include "app/form/adminForm/domain.h"
#include "app/model/context.h"

namespace adminController {

struct domain {
    // INVALID_DOMAIN unless the host resolves; then IShopdomain::Add in the caller's shop.
    adminForm::DomainAddRes Add(model::Context& ctx, const adminForm::DomainAddReq& req);
    // One page of the shop's domains, each with "is_valid".
    adminForm::DomainListRes List(model::Context& ctx, const adminForm::DomainListReq& req);
    // A domain of the shop; any other (or unknown) id: NO_PERMISSION_SHOP.
    adminForm::DomainRes Get(model::Context& ctx, const adminForm::DomainGetReq& req);
    // The shop's first domain with that is_main; a record of zeros when there is none.
    adminForm::DomainRes GetMain(model::Context& ctx, const adminForm::DomainGetMainReq& req);
    // Deletes a domain of the shop other than its system domain "store<shop>.<mainDomain>".
    void Delete(model::Context& ctx, const adminForm::DomainDeleteReq& req);
};

}  // namespace adminController
