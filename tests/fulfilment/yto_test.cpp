// The YTO client: the order body, its refusals before anything is sent, the signed messages,
// what a placement stores and the label-only second call.
#include "app/logic/admin/yto/yto.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>

#include "app/model/do/mall_order_waybill_express.h"
#include "app/service/admin/waybillexp.h"
#include "tests/fulfilment/fulfilment_env.h"
#include "xerror/xerror.h"

namespace fulfiltest {
namespace {

// Places the seeded order with the YTO client and checks the messages the fake received, the order
// and waybill rows, and the log. Place() runs the whole path: build the body, send PLACE_ORDER,
// store the number, then fetch the label with RETURN_FACE. YtoCalls() picks the recorded messages
// by type, which is how the tests tell a refusal before sending from one by YTO, and a new
// placement from a label refresh. Cases that alter the seed start with Reset().
class Yto : public Fulfilment {
protected:
    std::string Place() { return yto::ReqConfig{}.GetLogisticsNo(ctx_, kOrder); }
};

TEST_F(Yto, RefusalsSendNothing) {
    struct Case {
        const char* what;
        std::string sql;    // applied to the seed
        std::string error;  // the failure's text
        size_t placed;      // PLACE_ORDER messages sent
    } cases[] = {
        {"no admin phone", "UPDATE mall_warehouse SET admin_phone = ''", "仓库电话不存在", 0},
        {"no stock-change row", "DELETE FROM mall_stockchange_log", "仓库信息不存在", 0},
        {"warehouse gone", "DELETE FROM mall_warehouse", "仓库信息不存在", 0},
        {"goods without its SKU", "DELETE FROM mall_skus WHERE sku_id = 2", "<coded 3603>", 0},
        {"unknown order", "DELETE FROM mall_order", "<coded 2201>", 0},
        {"YTO refuses", "", "channel closed", 1},
    };
    // The first five cases must fail while the body is being built; only the last one gets as far
    // as the fake.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Reset();
        if (!c.sql.empty()) Exec(c.sql);
        {
            std::lock_guard lk(mu_);
            // The reply says status true and still counts as a refusal, so the client has to look
            // at errorCode as well.
            placeReply_ = R"({"status":true,"errorCode":"FAIL","errorMsg":"channel closed"})";
        }
        EXPECT_EQ(ErrorOf([&] { Place(); }), c.error);
        EXPECT_EQ(YtoCalls("PLACE_ORDER").size(), c.placed);
        // A label is asked for only once there is a number, so no failed placement may reach this
        // message.
        EXPECT_TRUE(YtoCalls("RETURN_FACE").empty());
        // A failure must leave the order without a number; otherwise the next call would take it
        // as placed and only fetch a label.
        EXPECT_EQ(One("SELECT COUNT(*) FROM mall_order WHERE shipment_id <> ''"), "0");
        EXPECT_EQ(One("SELECT COUNT(*) FROM mall_order_waybill_express"), "0");
    }
}

TEST_F(Yto, TheBodyFollowsWarehouseOrderAndLines) {
    ASSERT_EQ(Place(), "YT100");
    auto placed = YtoCalls("PLACE_ORDER");
    ASSERT_EQ(placed.size(), 1u);
    EXPECT_TRUE(placed[0].digestOk);
    EXPECT_TRUE(placed[0].headersOk);
    const Json& b = placed[0].body;
    EXPECT_EQ(b["orderId"], kOrder);
    EXPECT_EQ(b["transportModeCode"], "PC19195");
    // The comparison is exact, so the summed weight has to arrive as the double 1.9 and not as a
    // close neighbour.
    EXPECT_EQ(b["weight"].get<double>(), 1.9);  // 2 x 0.35 + 1 x 1.2
    EXPECT_EQ(b["weightUnit"], "KG");
    // The piece count stays 1 although the two lines hold three units, 2 and 1.
    EXPECT_EQ(b["piece"], 1);
    EXPECT_EQ(b["remark"], "fragile");
    // contains() is also true for a key holding null, so these fields must be left out altogether.
    for (const char* absent : {"channelHawbcode", "declareType", "orderExtraServices"})
        EXPECT_FALSE(b.contains(absent)) << absent;
    // First and last name are joined without a space here, while the parcel service gets them as
    // two fields.
    EXPECT_EQ(b["shipper"],
              Json::parse(
                  R"({"name":"WeiZhang","countryCode":"CN","provinceName":"Guangdong","cityName":"Guangzhou",
                   "address":"No. 1 Road","postCode":"510000","areaName":"Tianhe","mobile":"+86 20 1234",
                   "email":"wz@w.test"})"));
    // The postcode is compared as a JSON number; the string "10001" would not be equal. The street
    // goes into areaName for a US address too, unlike the parcel's district, which is filled for
    // China only.
    EXPECT_EQ(b["consignee"],
              Json::parse(R"({"name":"AnnLee","countryCode":"US","provinceName":"NY","cityName":"New York",
                   "areaName":"5th Ave","address":"Apt 9","postCode":10001,"mobile":"+1 555 0100",
                   "certificateType":"ID","certificateNumber":"110101199001011234"})"));
    ASSERT_EQ(b["orderInvoices"].size(), 2u);
    // The sku sent is "690", not the sku_id 1 that keys the row in mall_skus.
    EXPECT_EQ(b["orderInvoices"][0],
              Json::parse(R"({"sku":"690","ename":"Tea","cname":"Tea","quantity":2,"specification":"1:2",
                   "unitPrice":9.99,"currencyCode":"USD"})"));
    EXPECT_EQ(b["orderInvoices"][1]["sku"], "691");
    // The key never travels; the logged body masks the identity number.
    EXPECT_EQ(placed[0].body.dump().find(kYtoKey), std::string::npos);
    EXPECT_EQ(Logs().find(kYtoKey), std::string::npos);
    EXPECT_EQ(Logs().find(kIdNumber), std::string::npos);
    // The mask keeps the first three and the last four characters, enough to tell orders apart in
    // the log.
    EXPECT_NE(Logs().find("110***********1234"), std::string::npos);
}

// Each case changes one thing in the seed and checks only the part of the body it affects. For the
// postcodes, the seeded 10001 becomes a number, but 02134 must stay text, since as a number it
// would lose its zero.
TEST_F(Yto, BodyVariants) {
    struct Case {
        const char* what;
        std::string sql;
        std::function<void(const Json&)> check;
    } cases[] = {
        {"warehouse in FR", "UPDATE mall_warehouse SET country_code = 'FR'",
         [](const Json& b) {
             // For this warehouse the two keys are left out, not sent empty.
             EXPECT_FALSE(b["shipper"].contains("provinceName"));
             EXPECT_FALSE(b["shipper"].contains("cityName"));
             EXPECT_EQ(b["shipper"]["countryCode"], "FR");
         }},
        // A postcode that is a number travels as one, any other as its text.
        {"GB postcode", "UPDATE mall_order SET zip_code = 'NW1 6XE'",
         [](const Json& b) { EXPECT_EQ(b["consignee"]["postCode"], "NW1 6XE"); }},
        {"CA postcode", "UPDATE mall_order SET zip_code = 'K1A 0B1'",
         [](const Json& b) { EXPECT_EQ(b["consignee"]["postCode"], "K1A 0B1"); }},
        {"NL postcode", "UPDATE mall_order SET zip_code = '1012 JS'",
         [](const Json& b) { EXPECT_EQ(b["consignee"]["postCode"], "1012 JS"); }},
        {"US postcode with its leading zero", "UPDATE mall_order SET zip_code = '02134'",
         [](const Json& b) { EXPECT_EQ(b["consignee"]["postCode"], "02134"); }},
        {"no postcode", "UPDATE mall_order SET zip_code = ''",
         [](const Json& b) { EXPECT_FALSE(b["consignee"].contains("postCode")); }},
        {"passport", "UPDATE mall_order SET id_type = 2",
         [](const Json& b) { EXPECT_EQ(b["consignee"]["certificateType"], "HZ"); }},
        {"deleted goods line",
         "DELETE FROM mall_goods WHERE good_id = 8; DELETE FROM mall_skus WHERE sku_id = 2",
         [](const Json& b) {
             // A line whose goods row and SKU row are both gone is skipped. If only the SKU is
             // gone, the placement is refused, as the 3603 case above shows.
             ASSERT_EQ(b["orderInvoices"].size(), 1u);
             EXPECT_EQ(b["orderInvoices"][0]["sku"], "690");
             // Only the first line is left, 2 x 0.35; the skipped line's 1.2 must not be counted.
             EXPECT_EQ(b["weight"].get<double>(), 0.7);
         }},
        {"only deleted goods", "DELETE FROM mall_goods",
         [](const Json& b) {
             // With no line left the keys disappear instead of carrying an empty list and a zero
             // weight, and the order is still placed.
             EXPECT_FALSE(b.contains("orderInvoices"));
             EXPECT_FALSE(b.contains("weight"));
             EXPECT_TRUE(b.contains("shipper") && b.contains("consignee"));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Reset();
        Exec(c.sql);
        Place();
        auto placed = YtoCalls("PLACE_ORDER");
        // Stops the test before placed[0] is read when a variant was refused.
        ASSERT_EQ(placed.size(), 1u);
        c.check(placed[0].body);
    }
}

TEST_F(Yto, PlacementStoresTheWaybillAndASecondCallOnlyFetchesTheLabel) {
    ASSERT_EQ(Place(), "YT100");
    // Placing fills in the number, the carrier and the shipping time but leaves the status at
    // ORDER_WAIT_SHIP.
    EXPECT_EQ(One("SELECT CONCAT(shipment_id, '/', logistics_name, '/', status, '/', ship_time IS NOT NULL) "
                  "FROM mall_order WHERE order_id = 'O-1'"),
              "YT100/YTO/ORDER_WAIT_SHIP/1");
    // The first placement fetches the label as well, which is why the second call below brings the
    // count to two.
    auto face = YtoCalls("RETURN_FACE");
    ASSERT_EQ(face.size(), 1u);
    EXPECT_TRUE(face[0].digestOk && face[0].headersOk);
    EXPECT_EQ(face[0].body, Json::parse(R"({"orderNumbers":["YT100"],"fileType":"pdf"})"));

    EXPECT_EQ(One("SELECT COUNT(*) FROM mall_order_waybill_express"), "1");
    EXPECT_EQ(One("SELECT CONCAT(shop_id, '/', shipping_code, '/', shipping_corp, '/', is_main, '/', sort) "
                  "FROM mall_order_waybill_express"),
              "101/YT100/YTO/1/0");
    // The row keeps the answer to PLACE_ORDER with the label's data added under data.pdfData.
    Json data = Json::parse(One("SELECT data FROM mall_order_waybill_express"));
    EXPECT_EQ(data["status"], true);
    EXPECT_EQ(data["errorCode"], "SUCCESS");
    EXPECT_EQ(data["data"]["serverHawbcode"], "YT100");
    EXPECT_EQ(data["data"]["pdfData"]["middleware"], "m1");
    EXPECT_EQ(data["data"]["pdfData"]["serviceProvider"][0]["url"], "https://label.test/YT100.pdf");

    // Again: the label alone, refreshed in the row; the same number.
    {
        std::lock_guard lk(mu_);
        // A different number is offered on purpose: if the client placed the order again, Place()
        // would return YT999.
        placeReply_ = PlaceOk("YT999");
        faceReply_ =
            R"({"status":true,"errorCode":"SUCCESS","data":{"serviceProvider":[],"middleware":"m2"}})";
    }
    EXPECT_EQ(Place(), "YT100");
    EXPECT_EQ(YtoCalls("PLACE_ORDER").size(), 1u);
    EXPECT_EQ(YtoCalls("RETURN_FACE").size(), 2u);
    EXPECT_EQ(One("SELECT COUNT(*) FROM mall_order_waybill_express"), "1");
    data = Json::parse(One("SELECT data FROM mall_order_waybill_express"));
    // Only the label part is replaced; the rest of the stored answer, with its number, has to
    // survive the refresh.
    EXPECT_EQ(data["data"]["pdfData"]["middleware"], "m2");
    EXPECT_EQ(data["data"]["serverHawbcode"], "YT100");

    // The waybill rows of the order: its number answers, another one is NO_DATA.
    do_::MallOrderWaybillExpress q;
    q.OrderId = std::string(kOrder);
    q.ShopId = kShop;
    q.ShippingCode = std::string("YT100");
    EXPECT_EQ(service::admin::WayBillExp().Get(ctx_, q).ShippingCode, "YT100");
    q.ShippingCode = std::string("YT999");
    // An absent waybill gives the same code as an unknown order.
    EXPECT_EQ(ErrorOf([&] { service::admin::WayBillExp().Get(ctx_, q); }), "<coded 2201>");
}

TEST_F(Yto, DigestIsBase64OfMd5OfBodyAndKey) {
    // md5("") is d41d8cd98f00b204e9800998ecf8427e, in Base64 "1B2M2Y8AsgTpgAmY7PhCfg==".
    EXPECT_EQ(yto::Digest("", ""), "1B2M2Y8AsgTpgAmY7PhCfg==");
    // Body and key are joined with no separator, so both calls hash "abc".
    EXPECT_EQ(yto::Digest("a", "bc"), yto::Digest("ab", "c"));
    // Sixteen raw digest bytes make 24 Base64 characters; encoding the 32-character hex text
    // instead would make 44.
    EXPECT_EQ(yto::Digest("{}", kYtoKey).size(), 24u);
}

}  // namespace
}  // namespace fulfiltest
