// sOrder::PushOrder: a paid order handed to the sourcing platform as one signed form, the
// exchange kept in `mall_push_order_logs`.
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>

#include "app/dao/mall_order.h"
#include "app/dao/mall_push_order_logs.h"
#include "app/dao/mall_skus.h"
#include "app/logic/admin/qynapi/qynapi.h"
#include "app/logic/mall/order/order.h"
#include "app/model/do/admin_notice.h"
#include "app/model/entity/mall_skus.h"
#include "app/service/admin/notice.h"
#include "app/service/mall/email.h"
#include "db/error.h"
#include "utility/base64.h"
#include "utility/datetime.h"
#include "utility/logger.h"
#include "utility/stringutil/mask.h"
#include "xerror/plain.h"
#include "xerror/xerror.h"

namespace logic::mall {
namespace {

using Ordered = nlohmann::ordered_json;

// Serves as both the mail subject and the console notice title in TellMerchant, so the two
// messages about one order read alike.
constexpr const char* kFilingSubject = "系统通知：备案商品";

// A time column as the frame writes it, or null.
Ordered TimeText(const std::optional<utility::DateTime>& t) {
    return t ? Ordered(t->Format()) : Ordered(nullptr);
}

// The newest order row of that order_id with its lines; no row or a failed read: NO_DATA.
dao::Order ReadOrder(model::Context& ctx, const std::string& orderId) {
    const auto& c = dao::MallOrder.Columns();
    try {
        // The id breaks ties between rows created at the same time, so the same row is picked on
        // each call.
        auto row = dao::MallOrder.Ctx(ctx)
                       .Where(c.OrderId, orderId)
                       .OrderDesc(c.CreateTime)
                       .OrderDesc(c.Id)
                       .First<entity::MallOrder>();
        if (!row) throw xerror::NO_DATA;
        // WithItems works on a list, so the single row is wrapped in one and taken out again with
        // its lines attached.
        auto orders = dao::WithItems(ctx, {*row});
        if (orders.empty()) throw xerror::NO_DATA;
        return orders.front();
    } catch (const db::DbError&) {
        throw xerror::NO_DATA;
    } catch (const xerror::Error&) {
        // An xerror::Error raised while the lines are read loses its own code here: PushOrder's
        // caller sees one answer for an order that could not be loaded.
        throw xerror::NO_DATA;
    }
}

// The record the platform takes: its keys in this order.
Ordered PushRecord(model::Context& ctx, const dao::Order& order, const dao::PushConfig& push) {
    const auto& o = order.MallOrder;
    const auto& s = dao::MallSkus.Columns();
    Ordered lines = Ordered::array();
    for (const auto& item : order.OrderItem) {
        std::optional<entity::MallSkus> sku;
        try {
            // The SKU is looked up by the line's SkuId within the order's own shop, with one query
            // per line, since the order line does not supply the OutId and Barcode sent below.
            sku = dao::MallSkus.Ctx(ctx)
                      .Where(s.SkuId, item.SkuId)
                      .Where(s.ShopId, o.ShopId)
                      .First<entity::MallSkus>();
        } catch (const db::DbError&) {
            throw xerror::NO_DATA;
        }
        // One line without a SKU row, an OutId or a barcode stops the whole push. The record is
        // built before the request, so nothing has been sent or logged by then.
        if (!sku || sku->OutId.empty() || sku->Barcode.empty()) throw xerror::NO_SKU_INFO;
        // totalPrice is worked out here from quantity and unit price, so 3 units at 12.5 give
        // 37.5; the other amounts are copied from the line as stored.
        lines.push_back(Ordered{{"thirdPartyGoodSku", sku->OutId},
                                {"skuId", item.SkuId},
                                {"barcode", sku->Barcode},
                                {"goodName", item.Title},
                                {"quantity", item.Num},
                                {"discountPrice", item.Discount},
                                {"price", item.Price},
                                {"totalPrice", static_cast<double>(item.Num) * item.Price},
                                {"totalPayment", item.TotalPayment},
                                {"taxesPrice", item.TaxFee}});
    }
    // Last name first, with no space between; the same text goes out as both consignee and
    // consigneeName.
    const std::string consignee = o.LastName + o.FirstName;
    // Street is sent as the area and Apartment as the address, while the order's Payment fills
    // both totalPrice and totalPayment.
    return Ordered{{"businessNo", push.BusinessNo},
                   {"orderNo", o.OrderId},
                   {"customerAccount", o.MemberId},
                   {"consignee", consignee},
                   {"consigneeTelephone", o.Phone},
                   {"consigneeProvince", o.State},
                   {"consigneeCity", o.City},
                   {"consigneeArea", o.Street},
                   {"consigneeAddress", o.Apartment},
                   {"consigneeName", consignee},
                   {"consigneeIdCard", o.IdNumber},
                   {"shipping_code", o.ShipmentId},
                   {"shipping_corp", o.LogisticsName},
                   {"dutyPrice", o.TaxFee},
                   {"totalPrice", o.Payment},
                   {"totalPayment", o.Payment},
                   {"freightPrice", o.PostFee},
                   {"discountPrice", o.Discount},
                   {"insurance_fee", o.InsuranceFee},
                   {"insurance_tax", o.InsuranceTax},
                   {"payType", o.PayWayId},
                   {"payNo", o.TransactionId},
                   {"payTime", TimeText(o.PaidTime)},
                   {"createTime", TimeText(o.CreateTime)},
                   {"orderDetails", std::move(lines)}};
}

// The platform's reply: {"message", "data"} whose "data" is the JSON text of the filing reply.
service::admin::FilingResponse PushReply(const std::string& body) {
    // With exceptions switched off, parse returns a discarded value for malformed text, which the
    // next check turns into an error quoting at most 200 bytes of the body.
    Ordered outer = Ordered::parse(body, nullptr, false);
    if (outer.is_discarded() || !outer.is_object())
        throw xerror::PlainError("订单推送返回不是JSON: %s", {body.substr(0, 200)});
    auto data = outer.find("data");
    // "data" must be a string holding JSON, because ParseFiling takes text; a nested object is
    // refused here.
    if (data == outer.end() || !data->is_string()) throw std::runtime_error("订单推送返回的data不是文本");
    return logic::admin::qynapi::ParseFiling(data->get<std::string>());
}

// Tells the merchant of a filing problem by system mail and console notice; their failures
// are logged and go no further.
void TellMerchant(model::Context& ctx, int64_t shopId, const std::string& text) {
    try {
        service::mall::EmailMessage().SendSystemEmail(ctx, shopId, kFilingSubject, text);
    } catch (const std::exception& e) {
        utility::Error(std::string("PushOrder: the filing mail was not sent: ") + e.what());
    }
    // A separate try block, so a mail that fails above does not keep the notice from being added.
    try {
        do_::AdminNotice notice;
        notice.ShopId = shopId;
        notice.Title = kFilingSubject;
        notice.Content = text;
        service::admin::Notice().Add(ctx, notice);
    } catch (const std::exception& e) {
        utility::Error(std::string("PushOrder: the filing notice was not added: ") + e.what());
    }
}

}  // namespace

// Reads the order and the shop's push settings, builds and signs the record, posts it, then logs
// the exchange. A reply code other than "1" is not thrown: it shows only in the log row's status,
// and the order is returned all the same.
dao::Order sOrder::PushOrder(model::Context& ctx, const std::string& orderId) {
    namespace qyn = logic::admin::qynapi;
    dao::Order order = ReadOrder(ctx, orderId);
    std::optional<dao::PushConfig> push;
    try {
        push = qyn::ReadPush(ctx, order.MallOrder.ShopId);
    } catch (const db::DbError&) {
        throw xerror::NO_DATA;
    }
    if (!push) throw xerror::NO_DATA;
    // Both fields are needed further down: BusinessNo goes into the record and Secret into the
    // signature.
    if (push->BusinessNo.empty() || push->Secret.empty()) throw xerror::LACK_CONFIG_FIELD_ERROR;

    Ordered record = PushRecord(ctx, order, *push);
    const std::string data = utility::Base64Encode(record.dump());
    // The time is taken once as text, because the signature covers it and the form must carry
    // exactly the same string.
    const std::string time = utility::DateTime::Now().Format();
    const std::string sign = qyn::Sign(push->Secret, time, data);
    // Must stay after the encoding above: `data` already holds the full number for the platform,
    // and the masked one goes only into the log line below.
    record["consigneeIdCard"] = stringutil::MaskIdNumber(order.MallOrder.IdNumber);
    utility::Info("PushOrder " + orderId + " time: " + time);
    utility::Info("PushOrder " + orderId + " sign: " + sign);
    utility::Info("PushOrder " + orderId + " record: " + record.dump());

    // Escaping comes after signing, so the signature covers the plain values. Base64 text can
    // contain "+", "/" and "=", and an unescaped "+" would be read as a space in a form.
    const std::string form =
        "data=" + qyn::FormEscape(data) + "&time=" + qyn::FormEscape(time) + "&sign=" + qyn::FormEscape(sign);
    // An exception here leaves before the insert below, so mall_push_order_logs gets a row only
    // for a reply that could be read.
    auto reply = PushReply(qyn::Post("/extorder/insorder?type=FD", form));

    const std::string mailText = std::string("您的订单") + orderId + reply.message;
    // Code "7" is the only one the merchant is told about; the exchange is logged afterwards as
    // for other codes.
    if (reply.code == "7") TellMerchant(ctx, order.MallOrder.ShopId, mailText);

    // reply.data is parsed so that it is stored as nested JSON and not as an escaped string; parse
    // throws on text that is not JSON.
    Ordered received = {{"flag", reply.flag},
                        {"code", reply.code},
                        {"message", reply.message},
                        {"data", Ordered::parse(reply.data)}};
    const auto& c = dao::MallPushOrderLogs.Columns();
    db::Mapped([&] {
        // The form is stored with its values unescaped. Status is 0 for reply code "1" and 1 for
        // any other, so a "7" is stored as 1.
        dao::MallPushOrderLogs.Ctx(ctx).Insert(
            db::Data{{c.OrderId, orderId},
                     {c.Type, "push"},
                     {c.PushData, "data=" + data + "&time=" + time + "&sign=" + sign},
                     {c.ReceiveData, received.dump()},
                     {c.Status, reply.code == "1" ? 0 : 1},
                     {c.CreateTime, utility::DateTime::Now()}});
    });
    return order;
}

}  // namespace logic::mall
