/*
 * Runs the site tools against the Google service and finishes the authorisation callback with an
 * HTML page. Each method first calls RequireGoogleCaller, so nothing is asked of the service
 * without a user and a shop. The tool calls hand back an authorisation URL, alone or beside their
 * result, for the console to use.
 */
#include "app/controller/adminController/google.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "app/controller/adminController/base.h"
#include "app/service/admin/google.h"
#include "internal/http/request.h"

namespace adminController {
namespace {

// Every call acts for a console user in a shop.
void RequireGoogleCaller(model::Context& ctx) {
    // Both results are dropped: the calls are made for the exception that stops a request without
    // a user or a shop.
    GetUserId(ctx);
    GetShopId(ctx);
}

}  // namespace

std::string RenderTemplate(const std::string& path) {
    // Binary mode keeps the bytes as they are on disk, with no line-end conversion on any
    // platform.
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("template file not found: " + path);
    std::ostringstream text;
    text << in.rdbuf();
    // bad() reports a failed read, not an empty file: a template of no bytes is returned as "".
    if (in.bad()) throw std::runtime_error("template file unreadable: " + path);
    return text.str();
}

void sitemapGoogle::OauthCallback(model::Context& ctx, const adminForm::GoogleOauthCallbackReq& req) {
    RequireGoogleCaller(ctx);
    service::admin::Google().OauthCallBack(ctx, req.code, req.state);
    // The page is read before the reply is touched, so a missing template throws while the reply
    // is still unchanged and can carry the error.
    std::string page = RenderTemplate(kGoogleCallbackTemplate);
    if (!ctx.Request) throw std::runtime_error("no reply to write the callback page into");
    http::Response& w = ctx.Request->Reply();
    // Drops whatever was buffered earlier, so that the body is the page alone.
    w.ClearBuffer();
    w.SetHeader("Content-Type", "text/html; charset=utf-8");
    w.Write(page);
}

adminForm::GoogleListRes sitemapGoogle::List(model::Context& ctx, const adminForm::GoogleListReq&) {
    RequireGoogleCaller(ctx);
    service::admin::GoogleSites sites = service::admin::Google().ListSites(ctx);
    return {std::move(sites.List), std::move(sites.OauthUrl)};
}

adminForm::GoogleOauthUrlRes sitemapGoogle::Add(model::Context& ctx, const adminForm::GoogleAddReq& req) {
    RequireGoogleCaller(ctx);
    return {service::admin::Google().AddSites(ctx, req.site_url)};
}

adminForm::GoogleOauthUrlRes sitemapGoogle::Submit(model::Context& ctx,
                                                   const adminForm::GoogleSubmitReq& req) {
    RequireGoogleCaller(ctx);
    return {service::admin::Google().SitemapSubmit(ctx, req.site_url)};
}

adminForm::GoogleUrlIndexRes sitemapGoogle::UrlIndex(model::Context& ctx,
                                                     const adminForm::GoogleUrlIndexReq& req) {
    RequireGoogleCaller(ctx);
    service::admin::GoogleUrlIndex found = service::admin::Google().UrlIndexSite(
        ctx, GetShopId(ctx), req.site_url, req.language, req.Page.page, req.Page.limit);
    adminForm::GoogleUrlIndexRes res;
    // A URL in the answer takes the place of the rows: the reply then carries only that, and its
    // rows, total and paging keep their defaults.
    if (!found.OauthUrl.empty()) {
        res.OauthUrl = std::move(found.OauthUrl);
        return res;
    }
    res.InspectUrlIndex = std::move(found.Rows);
    res.TotalCount = found.Total;
    res.Page = req.Page.page;
    res.Limit = req.Page.limit;
    return res;
}

adminForm::GoogleSearchRes sitemapGoogle::Search(model::Context& ctx, const adminForm::GoogleSearchReq& req) {
    RequireGoogleCaller(ctx);
    service::admin::GoogleAnalytics found =
        service::admin::Google().SearchAnalytics(ctx, req.date, req.site_url);
    return {std::move(found.List), std::move(found.OauthUrl)};
}

}  // namespace adminController
