/*
 * Turns one order into a single shipment request for the parcel-label service and keeps the
 * answer. GetWaybill loads the order and its lines, then the warehouse, then the goods and SKU of
 * each line, and asks about the filing of each bar code. Missing goods, a missing SKU or a refused
 * bar code throws before Send posts anything. Keep then stores a successful answer as the order's
 * waybill row, unless one is there already.
 */
#include "app/logic/admin/international_waybill/international_waybill.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <stdexcept>

#include "app/dao/mall_goods.h"
#include "app/dao/mall_order_items.h"
#include "app/dao/mall_order_waybill.h"
#include "app/dao/mall_skus.h"
#include "app/dao/shipping_warehouse.h"
#include "app/model/entity/mall_goods.h"
#include "app/model/entity/mall_order_waybill.h"
#include "app/model/entity/mall_skus.h"
#include "app/service/admin/goods.h"
#include "app/service/admin/order.h"
#include "utility/cfgutil/cfgutil.h"
#include "utility/httpclient/httpclient.h"
#include "utility/logger.h"
#include "utility/record/record_json.h"
#include "utility/timeutil/timeutil.h"
#include "xerror/xerror.h"

namespace logic::admin {
namespace {

// Throws the platform's message when it answers that the bar code is not filed; no answer or
// a failed query does not stop the shipment.
void CheckFiling(model::Context& ctx, int64_t shopId, const std::string& barcode) {
    service::admin::FilingResponse filing;
    try {
        // Only the query sits inside the try; the refusal below is thrown outside it, so this
        // handler cannot swallow it.
        filing = service::admin::Goods().SearchItem(ctx, shopId, barcode);
    } catch (const std::exception& e) {
        utility::Error("YTOCreateShipment: the filing of " + barcode + " could not be asked: " + e.what());
        return;
    }
    // Both conditions are needed: a "failure" with code "1" passes, as does any other flag. A
    // "failure" with code "0", say, stops the whole order.
    if (filing.flag == "failure" && filing.code != "1") throw std::runtime_error(filing.message);
}

// The contact's name and phone come from the warehouse's Admin fields. CompanyName and Email are
// not set here and stay empty.
parcel::SenderAddress Sender(const entity::MallWarehouse& w) {
    parcel::SenderAddress s;
    s.FirstName = w.AdminFirstName;
    s.LastName = w.AdminLastName;
    s.CountryCode = w.CountryCode;
    s.City = w.City;
    s.Street = w.Street;
    s.PostalCode = w.ZipCode;
    s.PhoneNumber = w.AdminPhone;
    return s;
}

parcel::ReceiverAddress Receiver(const entity::MallOrder& o) {
    parcel::ReceiverAddress r;
    r.FirstName = o.FirstName;
    r.LastName = o.LastName;
    r.CountryCode = o.Country;
    r.City = o.City;
    // For country CN the order's Street becomes the district and its Apartment the street: Street
    // "A" with Apartment "B" gives District "A" and Street "B".
    r.District = o.Country == "CN" ? o.Street : "";
    r.Street = o.Apartment;
    r.PostalCode = o.ZipCode;
    r.PhoneNumber = o.Phone;
    return r;
}

// Posts the request as JSON and reads the reply's body. A body that does not parse into Response
// throws the reader's text, so Keep is not reached with a half-read answer.
parcel::Response Send(const parcel::FullBody& body) {
    httpclient::Request req;
    req.method = "POST";
    req.url = cfgutil::Get("parcel.url");
    req.headers = {{"Content-Type", "application/json"}};
    req.body = rec::ToJson(body).dump();
    // Clamped to at least one second: a configured 0 or -3 becomes 1. The timeout below follows
    // the same rule.
    req.connectTimeout =
        std::chrono::seconds(std::max<int64_t>(1, cfgutil::GetInt("parcel.connectTimeout", 5)));
    req.timeout = std::chrono::seconds(std::max<int64_t>(1, cfgutil::GetInt("parcel.timeout", 30)));
    const std::string bytes = httpclient::Do(req).body;
    parcel::Response resp;
    if (auto r = rec::FromJsonText(bytes, resp); !r) throw std::runtime_error(r.error);
    return resp;
}

void Keep(model::Context& ctx, const entity::MallOrder& order, const parcel::Response& resp) {
    const auto& c = dao::MallOrderWaybill.Columns();
    if (dao::MallOrderWaybill.Ctx(ctx).Where(c.OrderId, order.OrderId).First<entity::MallOrderWaybill>())
        return;  // the first successful answer stays
    entity::MallOrderWaybill row;
    row.OrderId = order.OrderId;
    row.ShopId = order.ShopId;
    row.IncrementId = std::to_string(resp.CreateShipment.IncrementId);
    row.PdfUrlToken = resp.CreateShipment.PdfUrlToken;
    row.PdfUrl = resp.CreateShipment.PdfUrl;
    // The whole list goes into one column as JSON array text: numbers A and B become ["A","B"],
    // and no numbers become [].
    row.TrackingNumber = rec::ToJson(resp.CreateShipment.TrackingNumber).dump();
    row.PdfContent = resp.CreateShipment.PdfContent;
    row.CreateTime = timeutil::NowUTC();
    dao::MallOrderWaybill.Ctx(ctx).Insert(row);
}

}  // namespace

void sInternationalWaybill::GetWaybill(model::Context& ctx, const std::string& orderId) {
    entity::MallOrder order = service::admin::Order().GetByOrderId(ctx, orderId);
    const auto& li = dao::MallOrderItems.Columns();
    auto lines =
        dao::MallOrderItems.Ctx(ctx).Where(li.OrderId, orderId).OrderAsc(li.Id).All<entity::MallOrderItems>();

    parcel::FullBody body;
    // The credentials are part of the request body, so body itself must stay out of the log; the
    // line at the end writes only resp.
    body.Account.Email = cfgutil::Get("parcel.email");
    body.Account.Password = cfgutil::Get("parcel.password");
    auto& shipment = body.CreateShipment;
    shipment.Carrier = "UPS";
    shipment.PlatformOrderNumber = order.OrderId;
    // The warehouse first: without it nothing is asked or sent.
    shipment.SenderAddress = Sender(dao::ShippingWarehouse(ctx, order.OrderId));
    // Each order line becomes one parcel with a single article: a line of 3 pieces gives one
    // parcel whose article has Quantity 3, not three parcels.
    for (const auto& line : lines) {
        auto goods = dao::MallGoods.Ctx(ctx)
                         .Where(dao::MallGoods.Columns().GoodId, line.GoodId)
                         .First<entity::MallGoods>();
        if (!goods) throw xerror::NO_GOODS_INFO;
        auto sku =
            dao::MallSkus.Ctx(ctx).Where(dao::MallSkus.Columns().SkuId, line.SkuId).First<entity::MallSkus>();
        if (!sku) throw xerror::NO_SKU_INFO;
        // Asked under the line's own ShopId. A refusal also abandons the parcels already collected
        // from earlier lines.
        CheckFiling(ctx, line.ShopId, sku->Barcode);
        parcel::Articles article;
        article.Description = line.Title;
        article.Quantity = line.Num;
        article.Value = line.Price;
        article.Weight = goods->Weight;
        parcel::Parcels p;
        p.Articles.push_back(std::move(article));
        shipment.Parcels.push_back(std::move(p));
    }
    shipment.ReceiverAddress = Receiver(order);

    parcel::Response resp = Send(body);
    // Without Success no row is written and nothing is thrown; the answer then shows only in the
    // log line below.
    if (resp.Success) Keep(ctx, order, resp);
    utility::Info("YTOCreateShipment Resp " + rec::ToJson(resp).dump());
}

}  // namespace logic::admin
