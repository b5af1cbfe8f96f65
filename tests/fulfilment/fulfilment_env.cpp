/*
 * Runs the fulfilment suite's surroundings: the suite setup starts the fakes, routes the partner
 * host names to them and writes a config that points at them and at the scratch database. Reset
 * then puts the rows, the scripted answers and the records back to one known state before a test.
 * During a test the fakes' handlers read their answers under mu_ and note what they received under
 * recMu_, and the static readers below hand out copies of those notes. Teardown undoes the routing
 * before the fakes go.
 */
#include "tests/fulfilment/fulfilment_env.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <thread>

#include "app/dao/mall_configs.h"
#include "app/domain/transportdomain/dovra/dovra.h"
#include "app/factory/queue/queue.h"
#include "app/logic/admin/yto/yto.h"
#include "db/database.h"
#include "internal/inject.h"
#include "tests/support/schema.h"
#include "tests/support/streams.h"
#include "utility/httpclient/httpclient.h"
#include "utility/secret/schema.h"
#include "utility/secret/secret_json.h"
#include "xerror/xerror.h"

namespace fulfiltest {
namespace {

// Has to run before kSeed, which inserts fixed ids and would collide with rows left by the test
// before. A table missing from this list keeps its rows from test to test.
constexpr const char* kClean =
    "DELETE FROM mall_shops; DELETE FROM mall_configs; DELETE FROM mall_warehouse; DELETE FROM mall_goods;"
    "DELETE FROM mall_skus; DELETE FROM mall_order; DELETE FROM mall_order_items; "
    "DELETE FROM mall_stockchange_log; DELETE FROM mall_order_waybill; DELETE FROM "
    "mall_order_waybill_express;"
    "DELETE FROM mall_push_order_logs; DELETE FROM mall_email_log; DELETE FROM admin_notice;";

// The figures belong together: 2 x 9.99 + 1 x 5 = 24.98 is the order's payment, the stock log
// takes off the same 2 and 1, and the goods weigh 2 x 0.35 + 1.2 = 1.9 kg. Change one and the
// others must follow.
constexpr const char* kSeed =
    "INSERT INTO mall_shops (shop_id, user_id, title, payment_setter) VALUES "
    "(101, 1, 'A', '{\"merchant_id\":12345}');"
    "INSERT INTO mall_warehouse (warehouse_id, name, shop_id, admin_first_name, admin_last_name, "
    "admin_phone, "
    "admin_email, country_code, province, city, street, zip_code, address) VALUES "
    "(11, 'GZ', 101, 'Wei', 'Zhang', '+86 20 1234', 'wz@w.test', 'CN', 'Guangdong', 'Guangzhou', 'Tianhe', "
    "'510000', 'No. 1 Road');"
    "INSERT INTO mall_goods (good_id, shop_id, title, weight) VALUES (7, 101, 'Tea', 0.35), (8, 101, 'Cup', "
    "1.2);"
    "INSERT INTO mall_skus (sku_id, shop_id, good_id, props_ids, barcode, out_id, price) VALUES "
    "(1, 101, 7, '1:2', '690', 'OUT1', 9.99), (2, 101, 8, '3:4', '691', 'OUT2', 5);"
    "INSERT INTO mall_order (order_id, shop_id, member_id, status, pay_way_id, first_name, last_name, "
    "country, "
    "state, city, street, apartment, zip_code, phone, currency, user_note, id_type, id_name, id_number, "
    "payment, "
    "paid_time, create_time) VALUES ('O-1', 101, 7, 'ORDER_WAIT_SHIP', 1, 'Ann', 'Lee', 'US', 'NY', 'New "
    "York', "
    "'5th Ave', 'Apt 9', 10001, '+1 555 0100', 'USD', 'fragile', 1, 'Lee Ann', '110101199001011234', 24.98, "
    "'2026-01-02 03:04:05', '2026-01-01 10:00:00');"
    "INSERT INTO mall_order_items (order_id, shop_id, good_id, sku_id, num, price, title) VALUES "
    "('O-1', 101, 7, 1, 2, 9.99, 'Tea'), ('O-1', 101, 8, 2, 1, 5, 'Cup');"
    "INSERT INTO mall_stockchange_log (order_id, warehouse_id, sku_id, change_quantity) VALUES "
    "('O-1', 11, 1, -2), ('O-1', 11, 2, -1);";

// The empty check is needed because all_of is true for an empty range. The unsigned char parameter
// keeps isdigit defined for bytes above 127.
bool Digits(const std::string& s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isdigit(c); });
}

}  // namespace

// The order matters: the database name, the key prefix and the fakes' ports must exist before the
// routing and the config that mention them.
void Fulfilment::SetUpTestSuite() {
    db_ = new testsupport::ScratchDb();
    testsupport::LoadSchema(*db_);
    prefix_ = testsupport::UniqueName("ff_") + ":";

    yto_ = std::make_unique<testsupport::FakeHttpServer>(
        [](const testsupport::HttpExchange& ex) {
            YtoCall call;
            call.msgType = ex.Header("msg_type");
            // With exceptions off, a malformed body gives a discarded value instead of throwing
            // inside the handler, so the call is still recorded.
            call.body = Json::parse(ex.body, nullptr, false);
            // Taken over the raw bytes received, since dumping the parsed JSON again could change
            // spacing and so the digest.
            call.digestOk = ex.Header("data_digest") == yto::Digest(ex.body, kYtoKey);
            call.headersOk = ex.target == "/api/v1/order/receiveMsg" && ex.method == "POST" &&
                             ex.Header("partner_code") == kPartnerCode &&
                             ex.Header("Content-Type") == "application/json" && Digits(ex.Header("msg_id"));
            {
                // Recorded before the checks can refuse it, so a test can look at a badly signed
                // call as well.
                std::lock_guard lk(recMu_);
                ytoCalls_.push_back(call);
            }
            if (!call.digestOk || !call.headersOk)
                return testsupport::HttpReply(200,
                                              R"({"status":false,"errorCode":"SIGN","errorMsg":"bad sign"})");
            std::string reply;
            int delay = 0;
            {
                // Answer and delay are copied under the lock and the sleep comes after it is
                // released, so a slow placement does not keep a test from changing the script. Any
                // type other than PLACE_ORDER gets the face answer, without delay.
                std::lock_guard lk(mu_);
                reply = call.msgType == "PLACE_ORDER" ? placeReply_ : faceReply_;
                if (call.msgType == "PLACE_ORDER") delay = placeDelayMs_;
            }
            if (delay > 0) std::this_thread::sleep_for(std::chrono::milliseconds(delay));
            return testsupport::HttpReply(200, reply);
        },
        true, std::vector<std::string>{"yto.test"});
    parcel_ = std::make_unique<testsupport::FakeHttpServer>(
        [](const testsupport::HttpExchange& ex) {
            int now = ++parcelInFlight_;
            int seen = parcelMaxInFlight_.load();
            // Raises the maximum without a lock: a failed exchange reloads seen, and the loop ends
            // once the stored value is at least now. Two overlapping calls count 1 and 2 and leave
            // 2; the same two one after the other leave 1.
            while (now > seen && !parcelMaxInFlight_.compare_exchange_weak(seen, now)) {
            }
            {
                std::lock_guard lk(recMu_);
                parcelCalls_.push_back(Json::parse(ex.body, nullptr, false));
            }
            std::string reply;
            bool hang = false;
            {
                std::lock_guard lk(mu_);
                reply = parcelReply_;
                hang = parcelHang_;
            }
            // A short wait: two runs that overlapped would be seen side by side.
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            // Counted out before a possible hang, so a call left hanging does not pass for an
            // overlap with the next one.
            --parcelInFlight_;
            if (hang) return testsupport::HttpReply::Hang();
            return testsupport::HttpReply(200, reply);
        },
        true, std::vector<std::string>{"parcel.test"});
    legacy_ = std::make_unique<testsupport::FakeHttpServer>(
        [](const testsupport::HttpExchange& ex) {
            // Token requests are answered but not recorded, so Declarations() holds just the other
            // requests.
            if (ex.target == "/oauth/token")
                return testsupport::HttpReply(
                    200,
                    R"({"code":0,"msg":"","rlt":{"access_token":"t-1","token_type":"Bearer","expires_in":7200}})");
            auto form = testsupport::DecodeForm(ex.body);
            // The header and the path are stored among the form fields, under names a form field
            // of the same name would lose its value to.
            form["Authorization"] = ex.Header("Authorization");
            form["path"] = ex.target;
            {
                std::lock_guard lk(recMu_);
                declarations_.push_back(form);
            }
            return testsupport::HttpReply(200, R"({"code":200,"message":"declared"})");
        },
        true, std::vector<std::string>{"legacy.test"});
    partner_ = std::make_unique<testsupport::PartnerFake>();

    httpclient::Routing r;
    for (const auto& [host, fake] :
         {std::pair{"yto.test", yto_.get()}, std::pair{"parcel.test", parcel_.get()},
          std::pair{"legacy.test", legacy_.get()}}) {
        // The entry reads host:port:target host:target port, so a request to port 443 of the fake
        // name lands on the fake's own port. The certificates are joined into one PEM text, so TLS
        // to any of the fakes can be verified.
        r.connectTo.push_back(std::string(host) + ":443:127.0.0.1:" + std::to_string(fake->Port()));
        r.caPem += fake->CertPem();
    }
    r.caPem += partner_->CertPem();
    httpclient::SetRouting(r);

    // The partner needs no connectTo entry above, because its base URL goes straight into this
    // config.
    testsupport::WriteTestConfig(
        db_->Name(), prefix_,
        std::string("yto:\n  baseUrl: \"https://yto.test\"\n  partnerCode: \"") + kPartnerCode +
            "\"\n  key: \"" + kYtoKey +
            "\"\n"
            "parcel:\n  url: \"https://parcel.test/qyfr/api/parcel/v2/\"\n  email: \"ship@shop.test\"\n"
            "  password: \"" +
            kParcelPassword +
            "\"\n  connectTimeout: 2\n  timeout: 2\n"
            "dOvra:\n  customs_url: \"https://legacy.test/customs\"\n  tokenUrl: "
            "\"https://legacy.test/oauth/token\"\n"
            "  clientId: \"cid\"\n  clientSecret: \"csecret\"\n"
            "qyn:\n  baseUrl: \"" +
            partner_->BaseUrl() +
            "\"\n  connectTimeout: 2\n  timeout: 5\n"
            "queue:\n  driver: \"redis\"\n  groupName: \"tarvo\"\n  redis:\n    address: \"127.0.0.1:" +
            std::to_string(testsupport::TestRedisPort()) +
            "\"\n    claimIdleMs: 1500\n    maxDeliveries: 50\n");
    // These come after the config is written, as it names the database and the queue that this
    // suite is to use.
    db::DB().Reload();
    queue::ResetInstances();
    internal::RegisterServices();
}

void Fulfilment::TearDownTestSuite() {
    // Cleared first, so no later request is routed to the port of a fake that has gone.
    httpclient::SetRouting({});
    yto_.reset();
    parcel_.reset();
    legacy_.reset();
    partner_.reset();
    testsupport::DropRedisKeys(prefix_);
    delete db_;
    db_ = nullptr;
}

void Fulfilment::SetUp() {
    // Before Attach, so that log lines from the seeding stay out of Logs().
    Reset();
    logs_.Attach();
}

// Leaves the log capture alone: when a test calls this between cases, Logs() still holds the lines
// of the earlier cases.
void Fulfilment::Reset() {
    Exec(kClean);
    Exec(kSeed);
    // The shop's push account, its secret sealed as the console keeps it.
    std::string sealed =
        secret::SealMembers(secret::SchemaOf<dao::PushConfig>(), dao::kPushConfigName,
                            R"({"business_no":"B12","secret":"s-a","wms_id":"WA","shop_code":"SA"})");
    Exec(
        "INSERT INTO mall_configs (shop_id, name, lang, config, is_default) VALUES (101, 'pushConfig', "
        "'zh-CN', '" +
        sealed + "', 1)");
    // The same secret as in the push account sealed above; the two must change together.
    partner_->SetSecret("s-a");
    // Every partner path answers as an accepted push; a filing query reads no failure in it.
    partner_->SetBody(
        Json{{"message", "done"}, {"data", R"({"flag":"success","code":"1","message":"","data":[]})"}}
            .dump());
    partner_->SetCode("1");
    partner_->Clear();
    {
        std::lock_guard lk(mu_);
        // The number matches serverHawbcode in the face answer below, so both steps speak of one
        // waybill.
        placeReply_ = PlaceOk("YT100");
        faceReply_ =
            R"({"status":true,"errorCode":"SUCCESS","errorMsg":"","data":{"serviceProvider":[{"channelHawbcode":"C1","serverHawbcode":"YT100","serviceName":"face","url":"https://label.test/YT100.pdf"}],"middleware":"m1"}})";
        placeDelayMs_ = 0;
        parcelReply_ = ParcelOk(5001);
        parcelHang_ = false;
    }
    {
        std::lock_guard lk(recMu_);
        ytoCalls_.clear();
        parcelCalls_.clear();
        declarations_.clear();
    }
    // Just the maximum is reset. The in-flight count returns to zero by itself, and zeroing it
    // while a handler is still inside would turn it negative.
    parcelMaxInFlight_ = 0;
    // Tokens are held in the process, not in the database, so the cleaning above does not reach
    // them.
    dovra::Tokens().Clear();
    testsupport::DropRedisKeys(prefix_);
}

void Fulfilment::TearDown() {
    logs_.Detach();
    testsupport::DropStream(prefix_, "order_flow");
    testsupport::DropRedisKeys(prefix_);
}

// Coded errors are caught first, so they yield their number instead of their text: code 3102 gives
// "<coded 3102>". Something thrown that is not a std::exception passes through to the test.
std::string Fulfilment::ErrorOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const xerror::Error& e) {
        return "<coded " + std::to_string(e.Code()) + ">";
    } catch (const std::exception& e) {
        return e.what();
    }
    return "";
}

void Fulfilment::Exec(const std::string& sql) { db_->Exec(sql); }

// No row gives "", the same as an empty value in the first row.
std::string Fulfilment::One(const std::string& sql) {
    auto col = testsupport::ColumnText(*db_, sql);
    return col.empty() ? "" : col.front();
}

// Copies under recMu_, so the caller can go through the calls while the fake is still recording.
std::vector<YtoCall> Fulfilment::YtoCalls(const std::string& msgType) {
    std::lock_guard lk(recMu_);
    std::vector<YtoCall> out;
    for (const auto& c : ytoCalls_)
        if (msgType.empty() || c.msgType == msgType) out.push_back(c);
    return out;
}

std::vector<Json> Fulfilment::Parcels() {
    std::lock_guard lk(recMu_);
    return parcelCalls_;
}

std::vector<std::map<std::string, std::string>> Fulfilment::Declarations() {
    std::lock_guard lk(recMu_);
    return declarations_;
}

int64_t Fulfilment::Pushes() {
    // COUNT(*) returns a row even for an empty table, so stoll has a number to read. Rows of any
    // order count, not just those of kOrder.
    return std::stoll(One("SELECT COUNT(*) FROM mall_push_order_logs WHERE type = 'push'"));
}

// The order id is fixed to kOrder, so this answer fits the seeded order and no other.
std::string Fulfilment::PlaceOk(const std::string& number) {
    return Json{{"errorCode", "SUCCESS"},
                {"errorMsg", ""},
                {"status", true},
                {"data",
                 {{"channelHawbcode", "C1"},
                  {"distributeCode", "D1"},
                  {"orderId", kOrder},
                  {"serverHawbcode", number},
                  {"cenCode", "GZ"}}}}
        .dump();
}

// Everything that identifies the shipment is built from the one id: 5001 gives the token
// "tok-5001" and the tracking number "1Z5001". The inner braces make trackingNumber an array with
// one string, not a plain string.
std::string Fulfilment::ParcelOk(int64_t incrementId) {
    return Json{{"success", true},
                {"message", "ok"},
                {"createShipment",
                 {{"incrementId", incrementId},
                  {"pdfUrlToken", "tok-" + std::to_string(incrementId)},
                  {"pdfUrl", "https://parcel.test/pdf/" + std::to_string(incrementId)},
                  {"trackingNumber", {"1Z" + std::to_string(incrementId)}},
                  {"pdfContent", "JVBERi0="}}}}
        .dump();
}

}  // namespace fulfiltest
