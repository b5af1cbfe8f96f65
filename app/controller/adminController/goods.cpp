/*
 * Turns the console's goods requests into service calls for the caller's shop and shapes the
 * answers. Info, Delete and OnShelves first pass through OwnGoods, which loads the goods and
 * throws when it belongs to another shop. Add saves and then queues the translation, and SubAdd
 * writes the texts of one view. The filing and customs calls receive their lists as JSON text,
 * which ListOf turns into arrays for the reply.
 */
#include "app/controller/adminController/goods.h"

#include <algorithm>
#include <exception>
#include <string>

#include "app/com/admission/admission.h"
#include "app/controller/adminController/base.h"
#include "app/service/admin/goods.h"
#include "app/service/admin/qynapi.h"
#include "app/service/admin/transtask.h"
#include "utility/logger.h"
#include "xerror/xerror.h"

namespace adminController {
namespace {

// A goods of the caller's shop; another shop's answers NO_PERMISSION_SHOP.
model::GoodDetail OwnGoods(model::Context& ctx, int64_t goodId) {
    int64_t shopId = GetShopId(ctx);
    auto g = service::admin::Goods().GetOne(ctx, goodId);
    if (g.shop_id != shopId) throw xerror::NO_PERMISSION_SHOP;
    return g;
}

// A JSON list text of the partner client as JSON.
rec::Json ListOf(const std::string& text) {
    // The last argument keeps parse from throwing: malformed text gives a discarded value, which
    // is no array. So "[1,2]" comes back as it is, while "{}", "" and broken text all become [].
    rec::Json j = rec::Json::parse(text, nullptr, false);
    return j.is_array() ? j : rec::Json::array();
}

// The data goes through ListOf, so the reply holds an array even when the text received is not
// one.
adminForm::FilingRes FilingOf(const service::admin::FilingResponse& r) {
    return {r.flag, r.code, r.message, ListOf(r.data)};
}

}  // namespace

adminForm::GoodIdRes good::Add(model::Context& ctx, const adminForm::GoodAddReq& req) {
    int64_t shopId = GetShopId(ctx);
    model::GoodDetail d;
    d.good_id = req.good_id;
    d.from_platform = req.from_platform;
    d.from_good_id = req.from_good_id;
    d.shop_id = shopId;
    d.cat_id = req.cat_id;
    d.title = req.title;
    d.desc = req.desc;
    d.note = req.note;
    d.video_url = req.video_url;
    d.image_url = req.image_url;
    d.image_url_1 = req.image_url_1;
    d.image_url_2 = req.image_url_2;
    d.image_url_3 = req.image_url_3;
    d.image_url_4 = req.image_url_4;
    d.on_shelves = req.on_shelves;
    d.view_id = req.view_id;
    d.slug = req.slug;
    d.cid = req.cid;
    d.sub_title = req.sub_title;
    d.weight = req.weight;
    d.is_gift = req.is_gift;
    // Only an edit in a view keeps the switch it sends; everything else translates.
    d.ai = (req.good_id != 0 && req.view_id != 0) ? req.ai : 1;
    // By now a request with good_id 7 and view_id 2 has kept its own ai; with good_id 0 or view_id
    // 0 it is 1, whatever was sent. The save comes before the queueing because the job needs the
    // id returned here.
    int64_t id = service::admin::Goods().Add(ctx, d, req.good_info_values, req.tmp_id);
    try {
        service::admin::TransTask().JobAddGood(ctx, shopId, id, "");
    } catch (const std::exception&) {
        // The goods is saved; JobAddGood has logged the failure.
    }
    return {id};
}

adminForm::GoodListRes good::List(model::Context& ctx, const adminForm::GoodListReq& req) {
    // The turn is held by this local until the method returns, so it covers the query and the
    // building of the reply.
    auto turn = admission::ListRead();  // a long list: one of the process's few at once
    service::admin::AdminListInp in;
    in.page = req.Page.page;
    in.limit = req.Page.limit;
    in.view_id = req.view_id;
    in.shop_id = GetShopId(ctx);
    in.title = req.title;
    in.on_shelves = req.on_shelves;
    in.is_gift = req.is_gift;
    auto page = service::admin::Goods().AdminList(ctx, in);
    adminForm::GoodListRes res;
    res.list = std::move(page.List);
    res.Page = {req.Page.page, req.Page.limit, page.Total};
    return res;
}

adminForm::GoodInfoRes good::Info(model::Context& ctx, const adminForm::GoodInfoReq& req) {
    // Called only for its check; the loaded goods is dropped, because the reply needs the fuller
    // record that AdminInfo reads for the view.
    OwnGoods(ctx, req.good_id);
    auto info = service::admin::Goods().AdminInfo(ctx, req.good_id, req.view_id);
    // The sort is stable, so properties with the same prop_id keep the order the service gave
    // them: ids 3, 1, 3 become 1, 3, 3 with the earlier 3 still first.
    std::stable_sort(info.sku_props.begin(), info.sku_props.end(),
                     [](const auto& a, const auto& b) { return a.prop_id < b.prop_id; });
    return {std::move(info)};
}

void good::Delete(model::Context& ctx, const adminForm::GoodDeleteReq& req) {
    // The ownership check must precede the log line and the delete; when it throws, neither
    // happens.
    OwnGoods(ctx, req.good_id);
    utility::Info("goods delete: " + std::to_string(req.good_id));
    service::admin::Goods().Delete(ctx, req.good_id);
}

adminForm::GoodIdRes good::SubAdd(model::Context& ctx, const adminForm::GoodSubAddReq& req) {
    int64_t shopId = GetShopId(ctx);
    // The texts written here belong to one view, so a view_id of 0 or below is refused before
    // anything else is looked at.
    if (req.view_id <= 0) throw xerror::VIEW_ERROR;
    // Gathers the eleven optional texts so that one test covers them. A new text field has to be
    // added here as well as to the row below. cat_id and ai are left out: a request that carries
    // nothing else is refused.
    const std::optional<std::string>* content[] = {&req.title,       &req.sub_title,   &req.desc,
                                                   &req.note,        &req.video_url,   &req.image_url,
                                                   &req.image_url_1, &req.image_url_2, &req.image_url_3,
                                                   &req.image_url_4, &req.slug};
    // What counts is whether a field was given, not what it holds: a title of "" alone passes,
    // while eleven absent fields end in SUB_CONTENT_ERROR.
    if (std::none_of(std::begin(content), std::end(content), [](const auto* f) { return f->has_value(); }))
        throw xerror::SUB_CONTENT_ERROR;
    entity::MallGoodsSub row;
    row.GoodId = req.good_id;
    row.ShopId = shopId;
    row.ViewId = req.view_id;
    row.CatId = req.cat_id;
    row.Ai = req.ai;
    // From here on an absent text and an empty one look the same: both reach the row as "".
    row.Title = req.title.value_or("");
    row.SubTitle = req.sub_title.value_or("");
    row.Desc = req.desc.value_or("");
    row.Note = req.note.value_or("");
    row.VideoUrl = req.video_url.value_or("");
    row.ImageUrl = req.image_url.value_or("");
    row.ImageUrl1 = req.image_url_1.value_or("");
    row.ImageUrl2 = req.image_url_2.value_or("");
    row.ImageUrl3 = req.image_url_3.value_or("");
    row.ImageUrl4 = req.image_url_4.value_or("");
    row.Slug = req.slug.value_or("");
    service::admin::GoodsSub().Add(ctx, row);
    return {req.good_id};
}

void good::OnShelves(model::Context& ctx, const adminForm::GoodOnShelvesReq& req) {
    OwnGoods(ctx, req.good_id);
    service::admin::Goods().OnShelves(ctx, req.good_id, req.on_shelves);
}

adminForm::GoodFilingAddRes good::FilingAdd(model::Context& ctx, const adminForm::GoodFilingAddReq& req) {
    return {FilingOf(service::admin::Goods().GoodFilings(ctx, req.data, GetShopId(ctx)))};
}

adminForm::GoodSkuSearchRes good::SkuSearch(model::Context& ctx, const adminForm::GoodSkuSearchReq& req) {
    return {service::admin::Goods().SearchSkuInfo(ctx, req.sku_id, GetShopId(ctx))};
}

adminForm::GoodHsCodeSearchRes good::HsCodeSearch(model::Context& ctx,
                                                  const adminForm::GoodHsCodeSearchReq& req) {
    return {ListOf(service::admin::QynApi().QueryHsCode(ctx, req.good_name, GetShopId(ctx)))};
}

adminForm::GoodCustomsItemSearchRes good::CustomsItemSearch(model::Context& ctx,
                                                            const adminForm::GoodCustomsItemSearchReq& req) {
    auto r =
        service::admin::QynApi().QueryCustomsItem(ctx, GetShopId(ctx), req.good_name, req.bar_code, req.page);
    adminForm::GoodCustomsItemSearchRes res;
    res.item.flag = r.flag;
    res.item.code = r.code;
    res.item.message = r.message;
    res.item.total_count = r.total_count;
    // ListOf answers [] for broken text too, so both cases become a null value below. The filing
    // and HS code replies keep their [] instead.
    rec::Json data = ListOf(r.data);
    // An empty list is left out, as the platform's record leaves it out.
    res.item.data = data.empty() ? rec::Json() : data;
    return res;
}

}  // namespace adminController
