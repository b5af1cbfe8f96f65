/*
 * Hands the storefront the category list of the admin service, in the admin reply type.
 */
#include "app/controller/mallController/standardcat.h"

#include "app/service/admin/goodinfo.h"

namespace mallController {

adminForm::StandardCatRes standardCat::List(model::Context& ctx, const mallForm::StandardCatReq&) {
    return {service::admin::Scats().List(ctx)};
}

}  // namespace mallController
