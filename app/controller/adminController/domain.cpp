/*
 * Serves the console's requests on a shop's domains by way of the Shopdomain service, with the
 * shop taken from the context rather than the request. Reading or deleting by id loads the row
 * first and compares its ShopId with the caller's. Adding tests the name before a row is built,
 * and a listing joins the rows of one page with a validity flag each.
 */
#include "app/controller/adminController/domain.h"

#include <stdexcept>
#include <string>

#include "app/controller/adminController/base.h"
#include "app/service/admin/shopdomain.h"
#include "utility/cfgutil/cfgutil.h"
#include "utility/logger.h"
#include "utility/stringutil/stringutil.h"
#include "xerror/xerror.h"

namespace adminController {

adminForm::DomainAddRes domain::Add(model::Context& ctx, const adminForm::DomainAddReq& req) {
    int64_t shopId = GetShopId(ctx);
    auto& domains = service::admin::Shopdomain();
    if (!domains.IsDomain(req.domain)) {
        // Say which: a text that is no host name, or a name this server cannot resolve (a
        // storefront domain must resolve from here before it is added).
        const bool wellFormed = stringutil::IsDomain(req.domain, [](const std::string&) { return true; });
        // The check passed in above accepts every name, so wellFormed judges the spelling alone.
        // Both refusals are INVALID_DOMAIN and differ only in their message.
        if (!wellFormed) throw xerror::INVALID_DOMAIN.With("%s不是有效的域名", {req.domain});
        throw xerror::INVALID_DOMAIN.With("域名%s无法从服务器解析，请先为它设置DNS解析再添加", {req.domain});
    }
    entity::MallShopDomain row;
    row.DomainId = req.domain_id;
    row.ShopId = shopId;
    row.Domain = req.domain;
    row.Type = req.type;
    row.IsMain = req.is_main;
    row.GoogleVerifyId = req.google_verify_id;
    row.BingVerifyId = req.bing_verify_id;
    row.BaiduVerifyId = req.baidu_verify_id;
    return {domains.Add(ctx, row)};
}

adminForm::DomainListRes domain::List(model::Context& ctx, const adminForm::DomainListReq& req) {
    service::admin::ShopDomainListInp in{req.Page.page, req.Page.limit, GetShopId(ctx), req.domain};
    auto& domains = service::admin::Shopdomain();
    service::admin::ShopDomainList page = domains.List(ctx, in);
    std::vector<std::string> hosts;
    hosts.reserve(page.List.size());
    for (const auto& row : page.List) hosts.push_back(row.Domain);
    // valid[i] answers for hosts[i], and hosts was filled in row order, so the loop below can join
    // flags and rows by index.
    std::vector<bool> valid = domains.IsValidDomains(hosts);
    adminForm::DomainListRes res;
    res.list.reserve(page.List.size());
    // Each row is moved out of the page here; afterwards only page.TotalCount is still read.
    for (size_t i = 0; i < page.List.size(); ++i) res.list.push_back({std::move(page.List[i]), valid[i]});
    res.Page = {in.Page, in.Limit, page.TotalCount};
    return res;
}

adminForm::DomainRes domain::Get(model::Context& ctx, const adminForm::DomainGetReq& req) {
    int64_t shopId = GetShopId(ctx);
    entity::MallShopDomain row;
    // Only xerror::Error is swallowed, and the default-built row then meets the shop comparison
    // below. Any other exception leaves the method, so such a failure is not reported as a missing
    // permission.
    try {
        row = service::admin::Shopdomain().Get(ctx, req.domain_id);
    } catch (const xerror::Error&) {
        // Unknown reads as another shop's.
    }
    if (row.ShopId != shopId) throw xerror::NO_PERMISSION_SHOP;
    return {row};
}

adminForm::DomainRes domain::GetMain(model::Context& ctx, const adminForm::DomainGetMainReq& req) {
    int64_t shopId = GetShopId(ctx);
    try {
        return {service::admin::Shopdomain().GetMain(ctx, shopId, req.is_main)};
    } catch (const xerror::Error& e) {
        // Having no such domain is an ordinary answer here; other errors go on to the caller.
        if (e == xerror::NO_DATA) return {};
        throw;
    }
}

void domain::Delete(model::Context& ctx, const adminForm::DomainDeleteReq& req) {
    int64_t shopId = GetShopId(ctx);
    // Without the setting the system domain cannot be told apart: nothing is deleted.
    std::string mainDomain = cfgutil::Get("server.mainDomain");
    if (mainDomain.empty()) {
        utility::Error("域名配置为空：server.mainDomain");
        throw std::runtime_error("域名配置为空：server.mainDomain");
    }
    auto& domains = service::admin::Shopdomain();
    entity::MallShopDomain row = domains.Get(ctx, req.domain_id);
    if (row.ShopId != shopId) throw xerror::NO_PERMISSION;
    // With shop 12 and a mainDomain of "m.test" the name kept from deletion is "store12.m.test".
    if (row.Domain == "store" + std::to_string(shopId) + "." + mainDomain)
        throw xerror::MAIN_DOMAIN_CANNOT_DELETE;
    domains.Delete(ctx, req.domain_id);
}

}  // namespace adminController
