// The storefront's sitemap document.
#pragma once

#include "app/form/mallForm/sitemap.h"
#include "app/model/context.h"

namespace mallController {

struct siteMap {
    // The XML itself as "application/xml", outside the reply envelope; a failure is answered
    // in the envelope.
    void Get(model::Context& ctx, const mallForm::SiteMapReq& req);
};

}  // namespace mallController
