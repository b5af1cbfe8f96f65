#include "app/controller/mallController/sitemap.h"

#include <string>

#include "app/controller/mallController/base.h"
#include "app/service/mall/sitemap.h"
#include "internal/http/request.h"

namespace mallController {

void siteMap::Get(model::Context& ctx, const mallForm::SiteMapReq&) {
    int64_t shopId = GetShopId(ctx);
    std::string domain = GetDomain(ctx), locale = GetLocale(ctx);
    int64_t viewId = GetViewId(ctx);
    auto& sitemap = service::mall::SiteMap();
    auto& reply = ctx.Request->Reply();
    if (auto file = sitemap.SiteMapFile(ctx, shopId, domain, locale, viewId)) {
        reply.ServeFile(*file, "application/xml");
        return;
    }
    std::string xml = sitemap.GenerateSiteMapXml(ctx, shopId, domain, locale, viewId);
    reply.SetHeader("Content-Type", "application/xml");
    reply.Write(xml);
}

}  // namespace mallController
