#include "app/controller/mallController/sitemap.h"

#include <string>

#include "app/controller/mallController/base.h"
#include "app/service/mall/sitemap.h"
#include "internal/http/request.h"
#include "xerror/xerror.h"

namespace mallController {

void siteMap::Get(model::Context& ctx, const mallForm::SiteMapReq& req) {
    int64_t shopId = GetShopId(ctx);
    std::string domain = GetDomain(ctx), locale = GetLocale(ctx);
    int64_t viewId = GetViewId(ctx);
    auto& sitemap = service::mall::SiteMap();
    auto& reply = ctx.Request->Reply();
    // Without "page": the shop's document, or its index for a shop past the part size of goods;
    // with it: that part of the index (page 1 of a smaller shop is its one document).
    int64_t part = 0;
    if (req.page > 0) {
        const int64_t parts = sitemap.Parts(ctx, shopId, locale, viewId);
        if (req.page > (parts > 0 ? parts : 1)) throw xerror::NO_DATA;
        part = parts > 0 ? req.page : 0;
    }
    if (auto file = sitemap.SiteMapFile(ctx, shopId, domain, locale, viewId, part)) {
        reply.ServeFile(*file, "application/xml");
        return;
    }
    std::string xml = sitemap.GenerateSiteMapXml(ctx, shopId, domain, locale, viewId, part);
    reply.SetHeader("Content-Type", "application/xml");
    reply.Write(xml);
}

}  // namespace mallController
