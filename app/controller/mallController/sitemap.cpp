#include "app/controller/mallController/sitemap.h"

#include <string>

#include "app/controller/mallController/base.h"
#include "app/service/mall/sitemap.h"
#include "internal/http/request.h"

namespace mallController {

void siteMap::Get(model::Context& ctx, const mallForm::SiteMapReq&) {
    int64_t shopId = GetShopId(ctx);
    std::string xml =
        service::mall::SiteMap().GenerateSiteMapXml(ctx, shopId, GetDomain(ctx), GetLocale(ctx), GetViewId(ctx));
    auto& reply = ctx.Request->Reply();
    reply.SetHeader("Content-Type", "application/xml");
    reply.Write(xml);
}

}  // namespace mallController
