// The platform's standard categories for the storefront.
#pragma once

#include "app/form/adminForm/goodinfo.h"
#include "app/model/context.h"

namespace mallForm {
struct StandardCatReq {
    static constexpr rec::Route route{"/standard/cat", "POST", "商城商品", "商城标准类目列表"};
    static constexpr auto fields = std::tuple{};
};
}  // namespace mallForm

namespace mallController {

struct standardCat {
    adminForm::StandardCatRes List(model::Context& ctx, const mallForm::StandardCatReq& req);
};

}  // namespace mallController
