/*
 * Places an order with the YTO carrier and keeps the shipping number and the label it answers
 * with. An order without a number is turned into a request body, signed, posted, and recorded on
 * the order and in a waybill row; the label is then fetched and merged into that row. An order
 * that already has a number goes straight to the label. Both requests go to the same address and
 * differ in their message type, and the recording has to come before the label, which needs the
 * waybill row.
 */
#include "app/logic/admin/yto/yto.h"

#include <chrono>
#include <exception>
#include <stdexcept>

#include "app/dao/mall_goods.h"
#include "app/dao/mall_order.h"
#include "app/dao/mall_order_items.h"
#include "app/dao/mall_order_waybill_express.h"
#include "app/dao/mall_skus.h"
#include "app/dao/shipping_warehouse.h"
#include "app/model/entity/mall_goods.h"
#include "app/model/entity/mall_order_waybill_express.h"
#include "app/model/entity/mall_skus.h"
#include "app/service/admin/order.h"
#include "utility/base64.h"
#include "utility/cfgutil/cfgutil.h"
#include "utility/digest/digest.h"
#include "utility/httpclient/httpclient.h"
#include "utility/logger.h"
#include "utility/money/decimal.h"
#include "utility/record/record_json.h"
#include "utility/stringutil/mask.h"
#include "utility/timeutil/timeutil.h"
#include "xerror/xerror.h"

namespace yto {
namespace {

// Applies to each request separately, so a new order, which posts twice, can wait for about twice
// this long.
constexpr auto kTimeout = std::chrono::seconds(5);

std::string ReceiveMsgUrl() { return cfgutil::Get("yto.baseUrl") + kReceiveMsgPath; }

template <class R>
R DecodeAnswer(const std::string& bytes) {
    // A reply that does not parse is thrown with the decoder's message, so callers never go on
    // with a half-filled answer.
    R out;
    if (auto r = rec::FromJsonText(bytes, out); !r) throw std::runtime_error(r.error);
    return out;
}

// The body as logged: the consignee's identity number masked.
std::string LoggedBody(const LogisticsBody& body) {
    // Masking works on a copy, because the original body is the one that is signed and sent.
    LogisticsBody shown = body;
    if (!shown.Consignee.CertificateNumber.empty())
        shown.Consignee.CertificateNumber = stringutil::MaskIdNumber(shown.Consignee.CertificateNumber);
    return rec::ToJson(shown).dump();
}

// A postcode of digits alone without a leading zero travels as the number the field documents;
// any other ("NW1 6XE", "K1A 0B1", "02134", which a number would turn into 2134) as its text.
void SetPostCode(Consignee& c, const std::string& zip) {
    // "100001" goes out as the number 100001. Eighteen digits always fit a signed 64-bit integer,
    // so stoll cannot overflow; longer codes and an empty one take the text branch.
    const bool digits = !zip.empty() && zip.size() <= 18 && zip.front() != '0' &&
                        zip.find_first_not_of("0123456789") == std::string::npos;
    if (digits) c.PostCode = std::stoll(zip);
    else c.PostCodeText = zip;
}

}  // namespace

// The key is appended directly to the body before hashing, so the result holds only for exactly
// these bytes in this order.
std::string Digest(const std::string& body, const std::string& key) {
    return utility::Base64Encode(digest::Md5(body + key));
}

// Sends a body that is already signed. The digest must come from the same string as the body, and
// msgType tells the carrier which operation is meant. Only the reply's body is handed back;
// judging it is left to the caller.
std::string ReqConfig::HttpJsonPost(const std::string& url, const std::string& body,
                                    const std::string& digest, const std::string& partnerCode,
                                    const std::string& msgType) {
    httpclient::Request req;
    req.method = "POST";
    req.url = url;
    req.headers = {{"Content-Type", "application/json"},
                   {"data_digest", digest},
                   {"partner_code", partnerCode},
                   {"msg_type", msgType},
                   {"msg_id", std::to_string(timeutil::NowUTC().unix)}};
    req.body = body;
    req.timeout = kTimeout;
    return httpclient::Do(req).body;
}

// Returns the carrier's number for an order, placing the shipment first if there is none. Failures
// of the order lookup, the request or the carrier's answer are thrown, so a returned number is one
// the carrier gave or the order already had.
std::string ReqConfig::GetLogisticsNo(model::Context& ctx, const std::string& orderId) {
    entity::MallOrder order = service::admin::Order().GetByOrderId(ctx, orderId);
    // This check keeps a repeated call from placing a second shipment; it only fetches the label
    // again and returns the stored number.
    if (!order.ShipmentId.empty()) {
        GetPdfInfo(ctx, orderId, order.ShipmentId);
        return order.ShipmentId;
    }
    const auto& li = dao::MallOrderItems.Columns();
    auto lines = dao::MallOrderItems.Ctx(ctx)
                     .Where(li.OrderId, order.OrderId)
                     .OrderAsc(li.Id)
                     .All<entity::MallOrderItems>();
    LogisticsBody body = GetLogisticsBody(ctx, order, lines);
    // Serialised once and used for both the digest and the request, since any difference between
    // the two texts would break the signature.
    const std::string json = rec::ToJson(body).dump();
    const std::string digest = Digest(json, cfgutil::Get("yto.key"));
    utility::Info("圆通国际请求参数 " + LoggedBody(body));
    std::string bytes =
        HttpJsonPost(ReceiveMsgUrl(), json, digest, cfgutil::Get("yto.partnerCode"), "PLACE_ORDER");
    auto resp = DecodeAnswer<LogisticsResp>(bytes);
    // Both the flag and the code must report success. Otherwise the carrier's message is thrown
    // and neither the order nor a waybill row is written.
    if (!(resp.Status && resp.ErrorCode == "SUCCESS")) throw std::runtime_error(resp.ErrorMsg);
    // Must run before the label is fetched: it inserts the main waybill row that GetPdfInfo fills.
    // It also stores the number first, so if the label request fails, the next call finds the
    // number and retries only the label.
    SaveTrackInfo(ctx, order, resp);
    GetPdfInfo(ctx, orderId, resp.Data.ServerHawbcode);
    utility::Info("圆通国际请求返回 " + rec::ToJson(resp).dump());
    return resp.Data.ServerHawbcode;
}

// Builds the whole request from the order, its lines and the warehouse that ships it. It writes
// nothing to the database, so an exception here leaves the order as it was.
LogisticsBody ReqConfig::GetLogisticsBody(model::Context& ctx, const entity::MallOrder& order,
                                          const std::vector<entity::MallOrderItems>& lines) {
    entity::MallWarehouse w = dao::ShippingWarehouse(ctx, order.OrderId);
    utility::Info("仓库信息 " + rec::ToJson(w).dump());
    // Stops before the lines are read or the carrier is contacted, because the shipper's mobile is
    // taken from this field.
    if (w.AdminPhone.empty()) throw std::runtime_error("仓库电话不存在");

    LogisticsBody b;
    // The total is summed in decimal and converted to double once at the end, so rounding does not
    // build up over the lines. Three pieces of 0.5 and one of 1.2 give 2.7.
    money::Decimal weight;
    for (const auto& line : lines) {
        auto sku =
            dao::MallSkus.Ctx(ctx).Where(dao::MallSkus.Columns().SkuId, line.SkuId).First<entity::MallSkus>();
        auto goods = dao::MallGoods.Ctx(ctx)
                         .Where(dao::MallGoods.Columns().GoodId, line.GoodId)
                         .First<entity::MallGoods>();
        if (!goods) continue;  // deleted goods: no invoice, no weight
        // Tested after the goods, so a missing SKU stops the order only while its goods still
        // exist; a line with both gone is simply skipped.
        if (!sku) throw xerror::NO_SKU_INFO;
        OrderInvoice inv;
        inv.Sku = sku->Barcode;
        inv.Ename = line.Title;
        inv.Cname = line.Title;
        inv.Quantity = line.Num;
        inv.Specification = sku->PropsIds;
        inv.UnitPrice = line.Price;
        inv.CurrencyCode = order.Currency;
        b.OrderInvoices.push_back(std::move(inv));
        weight += money::Decimal::FromDouble(goods->Weight) * money::Decimal(line.Num);
    }

    b.OrderId = order.OrderId;
    b.TransportModeCode = "PC19195";
    b.Weight = weight.ToDouble();
    b.WeightUnit = "KG";
    b.Piece = 1;
    b.Remark = order.UserNote;

    b.Shipper.Name = w.AdminFirstName + w.AdminLastName;
    b.Shipper.CountryCode = w.CountryCode;
    // Province and city are filled for a warehouse in China only; for other countries they stay at
    // their defaults, and the address and area name are sent regardless.
    if (w.CountryCode == "CN") {
        b.Shipper.ProvinceName = w.Province;
        b.Shipper.CityName = w.City;
    }
    b.Shipper.Address = w.Address;
    b.Shipper.PostCode = w.ZipCode;
    b.Shipper.AreaName = w.Street;
    b.Shipper.Mobile = w.AdminPhone;
    b.Shipper.Email = w.AdminEmail;

    b.Consignee.Name = order.FirstName + order.LastName;
    b.Consignee.CountryCode = order.Country;
    b.Consignee.ProvinceName = order.State;
    b.Consignee.CityName = order.City;
    b.Consignee.AreaName = order.Street;
    b.Consignee.Address = order.Apartment;
    SetPostCode(b.Consignee, order.ZipCode);
    b.Consignee.Mobile = order.Phone;
    // Type 1 is sent as "ID", and every other value, including an unset 0, as "HZ".
    b.Consignee.CertificateType = order.IdType == 1 ? "ID" : "HZ";
    b.Consignee.CertificateNumber = order.IdNumber;
    return b;
}

// Records an accepted shipment on the order and in a waybill row. The carrier has the shipment by
// now, so a failure of either write is logged instead of thrown and the number can still reach the
// caller.
void ReqConfig::SaveTrackInfo(model::Context& ctx, const entity::MallOrder& order,
                              const LogisticsResp& resp) {
    const std::string& number = resp.Data.ServerHawbcode;
    // Taken once, so the order's ship time and the waybill row's creation time agree.
    const auto now = timeutil::NowUTC();
    try {
        dao::MallOrder.Ctx(ctx)
            .Where(dao::MallOrder.Columns().OrderId, order.OrderId)
            .Update(db::Data{{dao::MallOrder.Columns().ShipmentId, number},
                             {dao::MallOrder.Columns().LogisticsName, kCarrier},
                             {dao::MallOrder.Columns().ShipTime, now}});
    } catch (const std::exception& e) {
        utility::Error("SaveTrackInfo: the order " + order.OrderId + " was not updated: " + e.what());
    }
    const auto& c = dao::MallOrderWaybillExpress.Columns();
    auto existing = dao::MallOrderWaybillExpress.Ctx(ctx)
                        .Where(c.OrderId, order.OrderId)
                        .Where(c.ShippingCode, number)
                        .First<entity::MallOrderWaybillExpress>();
    // The same number already recorded for this order keeps its row, so saving the same answer
    // twice adds no duplicate.
    if (existing) return;
    entity::MallOrderWaybillExpress row;
    row.OrderId = order.OrderId;
    row.ShopId = order.ShopId;
    row.ShippingCode = number;
    row.ShippingCorp = kCarrier;
    // GetPdfInfo finds the row by this mark, so without it the label would have nowhere to go.
    row.IsMain = 1;
    row.Sort = 0;
    // The whole answer is kept as JSON, and GetPdfInfo reads it back in the same type to add the
    // label.
    row.Data = rec::ToJson(resp).dump();
    row.CreateTime = now;
    try {
        dao::MallOrderWaybillExpress.Ctx(ctx).Insert(row);
    } catch (const std::exception& e) {
        utility::Error("SaveTrackInfo: the waybill row of " + order.OrderId +
                       " was not written: " + e.what());
    }
}

// Fetches the label for a shipping number and stores it with the order's main waybill row. The
// number decides which label is requested, the order id where it is kept. Without a main row the
// label is only logged.
void ReqConfig::GetPdfInfo(model::Context& ctx, const std::string& orderId, const std::string& number) {
    LogisticsPdfBody body;
    body.OrderNumbers = {number};
    body.FileType = "pdf";
    const std::string json = rec::ToJson(body).dump();
    const std::string digest = Digest(json, cfgutil::Get("yto.key"));
    utility::Info("圆通国际Pdf请求参数 " + json);
    std::string bytes =
        HttpJsonPost(ReceiveMsgUrl(), json, digest, cfgutil::Get("yto.partnerCode"), "RETURN_FACE");
    auto pdf = DecodeAnswer<LogisticsPdfResp>(bytes);

    const auto& c = dao::MallOrderWaybillExpress.Columns();
    auto main = dao::MallOrderWaybillExpress.Ctx(ctx)
                    .Where(c.OrderId, orderId)
                    .Where(c.IsMain, 1)
                    .First<entity::MallOrderWaybillExpress>();
    if (main) {
        // The stored answer is decoded, given the label and written back whole, so its other
        // fields survive and a repeated fetch replaces the earlier label. Data that does not parse
        // throws here, before the guarded update.
        auto stored = DecodeAnswer<LogisticsResp>(main->Data);
        stored.Data.PdfData = pdf.Data;
        try {
            dao::MallOrderWaybillExpress.Ctx(ctx)
                .Where(c.OrderId, orderId)
                .Where(c.IsMain, 1)
                .Update(db::Data{{c.Data, rec::ToJson(stored).dump()}});
        } catch (const std::exception& e) {
            utility::Error("GetPdfInfo: the label of " + orderId + " was not stored: " + e.what());
        }
    }
    utility::Info("圆通国际Pdf返回参数 " + rec::ToJson(pdf).dump());
}

}  // namespace yto
