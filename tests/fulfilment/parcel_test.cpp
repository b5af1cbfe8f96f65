// The parcel waybill: the shipment body, the filing check before anything is sent, the first
// successful answer kept, a refusal only logged and the call's time-out.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <stdexcept>
#include <string>

#include "app/service/admin/international_waybill.h"
#include "tests/fulfilment/fulfilment_env.h"
#include "xerror/xerror.h"

namespace fulfiltest {
namespace {

// Runs the waybill service against a seeded order and checks three outcomes: what reached the fake
// parcel service, the row in mall_order_waybill and the log. Each test goes through Ship() and
// then reads Parcels(), One() and Logs(). A loop over cases calls Reset() first, so that the
// changed seed and the recorded requests belong to one case alone. The fake's replies are set
// under mu_ and before Ship(), because the call reads them while it runs.
class Parcel : public Fulfilment {
protected:
    void Ship() { service::admin::InternationalWaybill().GetWaybill(ctx_, kOrder); }
};

TEST_F(Parcel, OneParcelPerLineAndTheAddresses) {
    // A third line with a SKU the order already holds, but another quantity, price and title. It
    // must stay a parcel of its own and not be merged into the first Tea line.
    Exec(
        "INSERT INTO mall_order_items (order_id, shop_id, good_id, sku_id, num, price, title) VALUES "
        "('O-1', 101, 7, 1, 4, 1.5, 'Tea again')");
    Ship();
    auto sent = Parcels();
    ASSERT_EQ(sent.size(), 1u);
    const Json& b = sent[0];
    EXPECT_EQ(b["account"], Json::parse(R"({"email":"ship@shop.test","password":"parcel-pw-7"})"));
    const Json& s = b["createShipment"];
    EXPECT_EQ(s["carrier"], "UPS");
    EXPECT_EQ(s["platformOrderNumber"], kOrder);
    EXPECT_EQ(s["createTrackingNumber"], true);
    EXPECT_EQ(s["getPdfFile"], true);
    ASSERT_EQ(s["parcels"].size(), 3u);
    // The parcel's own weight and size go out as zeros; the weight sits on the article, per piece:
    // 0.35 beside quantity 2, not 0.7.
    EXPECT_EQ(s["parcels"][0], Json::parse(R"({"weight":0.0,"length":0.0,"width":0.0,"height":0.0,"articles":[
        {"description":"Tea","quantity":2,"value":9.99,"weight":0.35,"hsCode":""}]})"));
    EXPECT_EQ(s["parcels"][1]["articles"][0]["description"], "Cup");
    EXPECT_EQ(s["parcels"][2]["articles"].size(), 1u);
    EXPECT_EQ(s["parcels"][2]["articles"][0]["quantity"], 4);
    EXPECT_EQ(s["senderAddress"], Json::parse(R"({"firstName":"Wei","lastName":"Zhang","companyName":"",
        "countryCode":"CN","city":"Guangzhou","street":"Tianhe","postalCode":"510000",
        "phoneNumber":"+86 20 1234","email":""})"));
    EXPECT_EQ(s["receiverAddress"], Json::parse(R"({"firstName":"Ann","lastName":"Lee","companyName":"",
        "countryCode":"US","city":"New York","district":"","street":"Apt 9","postalCode":"10001",
        "phoneNumber":"+1 555 0100","email":""})"));
    // The access point is sent as an object of empty strings, so a missing key would fail this
    // comparison.
    EXPECT_EQ(s["upsAccessPointAddress"],
              Json::parse(R"({"name":"","countryCode":"","city":"","street":"","postalCode":""})"));
    // The password does travel in the request's account block, so this guards the logged copy of
    // the body.
    EXPECT_EQ(Logs().find(kParcelPassword), std::string::npos);
    EXPECT_NE(Logs().find("YTOCreateShipment"), std::string::npos);

    // The receiver's district: the street in China only.
    struct Case {
        const char* country;
        const char* district;
        const char* street;
    } cases[] = {{"FR", "", "Apt 9"}, {"CN", "5th Ave", "Apt 9"}};
    for (const auto& c : cases) {
        Reset();
        Exec(std::string("UPDATE mall_order SET country = '") + c.country + "'");
        Ship();
        // at(0) throws when no shipment was sent, which fails the test where an unchecked index
        // would read past the end.
        const Json r = Parcels().at(0)["createShipment"]["receiverAddress"];
        EXPECT_EQ(r["district"], c.district) << c.country;
        EXPECT_EQ(r["street"], c.street) << c.country;
    }

    // The receiver's postcode as the shopper gave it.
    for (const char* zip : {"NW1 6XE", "K1A 0B1", "1012 JS", "02134"}) {
        // 02134 is the telling value: handled as a number it would come out as 2134.
        Reset();
        Exec(std::string("UPDATE mall_order SET zip_code = '") + zip + "'");
        Ship();
        EXPECT_EQ(Parcels().at(0)["createShipment"]["receiverAddress"]["postalCode"], zip);
    }
}

TEST_F(Parcel, RefusalsBeforeAnythingIsSent) {
    struct Case {
        const char* what;
        std::string sql;
        std::string filing;  // the partner fake's raw answer to the filing query ("" its default)
        std::string error;
    } cases[] = {
        {"not filed", "", R"({"flag":"failure","code":"0","message":"x","data":[]})", "x"},
        {"line without goods", "DELETE FROM mall_goods WHERE good_id = 8", "", "<coded 3602>"},
        {"line without SKU", "DELETE FROM mall_skus WHERE sku_id = 2", "", "<coded 3603>"},
        {"no stock-change row", "DELETE FROM mall_stockchange_log", "", "仓库信息不存在"},
        {"unknown order", "DELETE FROM mall_order", "", "<coded 2201>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Reset();
        if (!c.sql.empty()) Exec(c.sql);
        partner_->SetBody(c.filing);
        // ErrorOf gives the failure's text and an empty string when the call returns normally, so
        // this also fails when a case is not refused.
        EXPECT_EQ(ErrorOf([&] { Ship(); }), c.error);
        EXPECT_TRUE(Parcels().empty());
        EXPECT_EQ(One("SELECT COUNT(*) FROM mall_order_waybill"), "0");
        // The warehouse is looked up before the filing query, so this refusal must leave the
        // partner without a request.
        if (c.error == "仓库信息不存在") {
            EXPECT_TRUE(partner_->Requests().empty());
        }
    }
    // A failure flag with code "1", or a filing query that fails, does not stop the shipment.
    for (const char* filing : {R"({"flag":"failure","code":"1","message":"x","data":[]})", "not json"}) {
        Reset();
        partner_->SetBody(filing);
        EXPECT_EQ(ErrorOf([&] { Ship(); }), "") << filing;
        EXPECT_EQ(Parcels().size(), 1u) << filing;
    }
}

TEST_F(Parcel, TheFirstSuccessIsKeptAndARefusalWritesNothing) {
    {
        std::lock_guard lk(mu_);
        parcelReply_ = R"({"success":false,"message":"address invalid"})";
    }
    // A refusal by the parcel service is not raised to the caller; only the log line and the
    // missing row show it.
    EXPECT_EQ(ErrorOf([&] { Ship(); }), "");
    EXPECT_EQ(One("SELECT COUNT(*) FROM mall_order_waybill"), "0");
    EXPECT_NE(Logs().find("address invalid"), std::string::npos);

    // In MySQL, CONCAT is NULL as soon as one part is NULL, so a match also proves that each
    // column was filled. The closing 1 is the result of the create_time test.
    const char* row =
        "SELECT CONCAT(shop_id, '/', incrementId, '/', pdfUrlToken, '/', pdfUrl, '/', trackingNumber, '/', "
        "pdfContent, '/', create_time IS NOT NULL) FROM mall_order_waybill";
    // The second round answers with 5002, yet the row must still read 5001: a later success
    // neither replaces it nor adds another.
    for (int64_t id : {5001, 5002}) {
        {
            std::lock_guard lk(mu_);
            parcelReply_ = ParcelOk(id);
        }
        Ship();
        EXPECT_EQ(One("SELECT COUNT(*) FROM mall_order_waybill"), "1");
        EXPECT_EQ(One(row), "101/5001/tok-5001/https://parcel.test/pdf/5001/[\"1Z5001\"]/JVBERi0=/1");
    }
    // The refusal and both successes each reached the service, so a stored row does not prevent
    // the next request.
    EXPECT_EQ(Parcels().size(), 3u);
}

TEST_F(Parcel, ASilentServiceTimesOut) {
    {
        std::lock_guard lk(mu_);
        parcelHang_ = true;
    }
    auto start = std::chrono::steady_clock::now();
    // Unlike a refusal, a time-out does reach the caller as an error.
    std::string err = ErrorOf([&] { Ship(); });
    auto took = std::chrono::steady_clock::now() - start;
    EXPECT_FALSE(err.empty());
    // The bound is loose on purpose, so that a slow machine passes while a call without a time-out
    // still fails.
    EXPECT_LT(took, std::chrono::seconds(10));  // parcel.timeout is 2 s
    EXPECT_EQ(One("SELECT COUNT(*) FROM mall_order_waybill"), "0");
}

}  // namespace
}  // namespace fulfiltest
