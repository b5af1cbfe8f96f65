// The storefront's shop categories of the request's shop, in its view.
#pragma once

#include "app/form/mallForm/cats.h"
#include "app/model/context.h"

namespace mallController {

struct cat {
    // The whole tree; page, limit and name do not narrow it.
    mallForm::CatListRes List(model::Context& ctx, const mallForm::CatListReq& req);
    // Another shop's category reads as an unknown one.
    mallForm::CatInfoRes Info(model::Context& ctx, const mallForm::CatInfoReq& req);
};

}  // namespace mallController
