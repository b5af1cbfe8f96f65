// Cargo insurance and the member's order endpoints against the real database and Redis: the
// insurance broker is a fake SOAP service over HTTPS under the name broker.test (answering,
// refusing with HTTP 404 and a fault, or never answering); the endpoints run on a real server.
// Member 1 of shop 1 (one.test) has two shipped orders O-1 (older) and O-2 of the completed
// prepay P1, the unpaid O-3 of P2 and, in shop 2, O-4 (paid) and the unpaid O-7 of P5; member 2
// has O-9 of P9 in shop 1.
#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <pugixml.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/dao/admin_configs.h"
#include "app/domain/orderdomain/preorder/cache.h"
#include "app/logic/mall/order/insure.h"
#include "app/service/mall/member.h"
#include "app/service/mall/order.h"
#include "db/database.h"
#include "internal/http/server.h"
#include "internal/inject.h"
#include "tests/support/env.h"
#include "tests/support/fake_http.h"
#include "tests/support/http_client.h"
#include "tests/support/schema.h"
#include "tests/support/server.h"
#include "utility/httpclient/httpclient.h"
#include "xerror/xerror.h"

namespace insured_insured_test {
namespace {

using Json = nlohmann::ordered_json;

// Applies for cargo insurance, either by calling the order service directly or through the
// storefront endpoints, and compares three traces: what the fake broker received, the row in
// mall_order_insured and the log. The suite set-up seeds shops, members, prepays and orders once
// for all tests and adds a log sink that records from then on. Before each test SetUp empties the
// insurance table, sets the broker to answer, points its host name at the fake and restores a
// complete account setting. The last tests call the preview fee and the order lists, which share
// the seeded rows but do not need the broker.
constexpr const char* kNamespace = "http://broker.test/services/MyinsbrokerEcargoService";
// Distinctive enough to be searched for: the packet must carry it, while the stored row and the
// log must not.
constexpr const char* kPwd = "Br0ker-Secret-Pwd";
constexpr const char* kSoapNs = "http://schemas.xmlsoap.org/soap/envelope/";

// What the fake broker does with a request: answer 200, refuse with 404 and a fault, or keep the
// connection open without a reply.
enum class Mode { Answer, Fault, Hang };

// The Packet has a namespace prefix here, while the request's has none, so the reader must cope
// with both forms. The Head leaves out extsequenceNo, trade, tranType and riskNo, which lets the
// test see that the stored head still lists them.
constexpr const char* kAnswer =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?><soap:Envelope "
    "xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Body><ns2:Packet "
    "xmlns:ns2=\"http://broker.test/services/MyinsbrokerEcargoService\" type=\"Response\" "
    "version=\"1.0\"><Head><requsetType>ML0001</requsetType><userId>u-1</userId><projectNo>PJ-7</projectNo>"
    "<messageCode>0000</messageCode><messageName>成功</messageName></Head><Body/></ns2:Packet></soap:Body>"
    "</soap:Envelope>";
// Sent with status 404, so the code and text of the fault reach the table only if the body of a
// failed HTTP reply is read as well.
constexpr const char* kFault =
    "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Body><soap:Fault>"
    "<faultcode>soap:Server</faultcode><faultstring>account locked</faultstring></soap:Fault></soap:Body>"
    "</soap:Envelope>";

// Run before each test, and before each round of the test with two threads.
constexpr const char* kClean = "DELETE FROM mall_order_insured;";

std::string Config(const std::string& db, const std::string& prefix, int timeout) {
    // The added text is YAML, so its indentation counts: section names at the margin, their keys
    // two spaces in. Calling this again rewrites the settings with another total time-out, in
    // seconds.
    return testsupport::WriteTestConfig(db, prefix,
                                        "jwtmall:\n  sign: \"storefront-key-for-tests-0123456789abcd\"\n"
                                        "  expires: 3600\n"
                                        "insure:\n  namespace: \"" +
                                            std::string(kNamespace) + "\"\n  connectTimeout: 5\n  timeout: " +
                                            std::to_string(timeout) + "\n");
}

// Costly things (database, server, broker) are static and live for the whole suite; SetUp resets
// what a single test may change.
class InsuredTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        db_ = new testsupport::ScratchDb();
        testsupport::LoadSchema(*db_);
        // A prefix of its own keeps this run's Redis keys apart from others and lets the tear-down
        // drop just these.
        prefix_ = testsupport::UniqueName("insured_") + ":";
        Config(db_->Name(), prefix_, 10);
        // Must follow Config, which names the scratch database; otherwise the pool would keep the
        // settings it had before.
        db::DB().Reload();
        // The tests call services directly as well as through the server, so they have to be
        // registered before either is used.
        internal::RegisterServices();
        sink_ = std::make_shared<spdlog::sinks::ostream_sink_mt>(logs_);
        // From here on whatever the default logger writes also lands in logs_, where the password
        // is searched for later.
        spdlog::default_logger()->sinks().push_back(sink_);
        // The callback reads mode_ at each request, so a test switches the broker by setting that
        // one variable. The last arguments make it speak HTTPS with a certificate for the broker's
        // host name.
        broker_ = new testsupport::FakeHttpServer(
            [](const testsupport::HttpExchange&) {
                switch (mode_.load()) {
                    case Mode::Answer:
                        return testsupport::HttpReply(200, kAnswer);
                    case Mode::Fault:
                        return testsupport::HttpReply(404, kFault);
                    // Hang leaves the switch and reaches the return below it. With no default
                    // branch the compiler can warn when a Mode is added and not handled here.
                    case Mode::Hang:
                        break;
                }
                return testsupport::HttpReply::Hang();
            },
            true, {"broker.test"});
        server_ = testsupport::StartServer().release();
        // Three orders are there to be refused: O-5 has no item rows, O-6 has the country ZZ, and
        // O-8 belongs to member 99, who has no row. The exchange rate is 2 throughout, so O-1's
        // 1234.5 USD is 2469 CNY.
        db_->Exec(
            "INSERT INTO mall_shops (shop_id, user_id, title) VALUES (1, 1, 'one'), (2, 1, 'two');"
            "INSERT INTO mall_shop_domain (shop_id, domain) VALUES (1, 'one.test'), (2, 'two.test');"
            "INSERT INTO mall_members (member_id, nick, email, salt) VALUES "
            "(1, 'ann', 'ann@x.test', 'abcdef'), (2, 'bob', 'bob@x.test', 'abcdef');"
            "INSERT INTO mall_prepay (prepay_id, serial_id, member_id, status, end_time, create_time) VALUES"
            " ('P1', 'S1', 1, 'COMPLETED', '2026-01-01 10:30:00', '2026-01-01 10:00:00'),"
            " ('P2', 'S2', 1, 'PREPAID', '2026-01-02 10:30:00', '2026-01-02 10:00:00'),"
            " ('P4', 'S4', 1, 'COMPLETED', '2026-01-02 10:30:00', '2026-01-02 10:00:00'),"
            " ('P5', 'S5', 1, 'PREPAID', '2026-01-03 10:30:00', '2026-01-03 10:00:00'),"
            " ('P9', 'S9', 2, 'PREPAID', '2026-01-03 10:30:00', '2026-01-03 10:00:00');"
            "INSERT INTO mall_prepay_details (prepay_id, detail_id, quote_currency, trans_currency, "
            "exchange_rate,"
            " quote_amount, trans_amount, sub_serial_id) VALUES"
            " ('P1', 'O-1', 'USD', 'CNY', 2, 1234.5, 2469, 'SS-1'), ('P1', 'O-2', 'USD', 'CNY', 2, 10, 20, "
            "'SS-2'),"
            " ('P1', 'O-5', 'USD', 'CNY', 2, 1, 2, 'SS-5'), ('P1', 'O-6', 'USD', 'CNY', 2, 1, 2, 'SS-6'),"
            " ('P1', 'O-8', 'USD', 'CNY', 2, 1, 2, 'SS-8'),"
            " ('P2', 'O-3', 'USD', 'CNY', 2, 5, 10, 'SS-3'), ('P4', 'O-4', 'USD', 'CNY', 2, 5, 10, 'SS-4'),"
            " ('P5', 'O-7', 'USD', 'CNY', 2, 5, 10, 'SS-7'), ('P9', 'O-9', 'USD', 'CNY', 2, 5, 10, 'SS-9');"
            "INSERT INTO mall_order (order_id, member_id, shop_id, status, payment, country, state, city, "
            "street,"
            " apartment, zip_code, phone, first_name, last_name, id_name, id_number, shipment_id, "
            "create_time)"
            " VALUES"
            " ('O-1', 1, 1, 'ORDER_WAIT_RECEIPT', 1234.5, 'US', 'NY', 'New York', '5 Main St', 'Apt 2', "
            "10001,"
            " '555-1', 'Ann', 'Lee', 'Ann Lee', 'ID-1', 'SH-1', '2026-01-01 10:00:00'),"
            " ('O-2', 1, 1, 'ORDER_WAIT_SHIP', 10, 'US', 'NY', 'NY', 'x', '', 1, '555-1', 'Ann', 'Lee', '', "
            "'',"
            " 'SH-2', '2026-01-01 11:00:00'),"
            " ('O-3', 1, 1, 'ORDER_WAIT_PAYMENT', 5, 'US', '', '', '', '', 0, '', '', '', '', '', '',"
            " '2026-01-02 10:00:00'),"
            " ('O-4', 1, 2, 'ORDER_WAIT_SHIP', 5, 'US', '', '', '', '', 0, '', '', '', '', '', '',"
            " '2026-01-02 11:00:00'),"
            " ('O-5', 1, 1, 'ORDER_CLOSED', 1, 'US', '', '', '', '', 0, '', '', '', '', '', '', '2025-01-01 "
            "10:00:00'),"
            " ('O-6', 1, 1, 'ORDER_CLOSED', 1, 'ZZ', '', '', '', '', 0, '', '', '', '', '', '', '2025-01-01 "
            "10:00:00'),"
            " ('O-7', 1, 2, 'ORDER_WAIT_PAYMENT', 5, 'US', '', '', '', '', 0, '', '', '', '', '', '',"
            " '2026-01-03 10:00:00'),"
            " ('O-8', 99, 1, 'ORDER_CLOSED', 1, 'US', '', '', '', '', 0, '', '', '', '', '', '',"
            " '2025-01-01 10:00:00'),"
            " ('O-9', 2, 1, 'ORDER_WAIT_SHIP', 5, 'US', '', '', '', '', 0, '', '', '', '', '', '',"
            " '2026-01-03 10:00:00');"
            "INSERT INTO mall_order_items (order_id, shop_id, num, price, total_payment, title) VALUES"
            " ('O-1', 1, 1, 1234.5, 1234.5, 'Silk shirt'), ('O-1', 1, 1, 1, 1, 'Second line'),"
            " ('O-2', 1, 1, 10, 10, 'Mug'), ('O-3', 1, 1, 5, 5, 'Tea'), ('O-4', 2, 1, 5, 5, 'Pen'),"
            " ('O-6', 1, 1, 1, 1, 'x'), ('O-7', 2, 1, 5, 5, 'Ink'), ('O-8', 1, 1, 1, 1, 'x'),"
            " ('O-9', 1, 1, 5, 5, 'Cup');");
    }
    static void TearDownTestSuite() {
        // The server goes first, as it uses the broker and the database that are deleted after it.
        delete server_;
        server_ = nullptr;
        delete broker_;
        broker_ = nullptr;
        // A reference, because erasing from a copy would leave the sink in the logger, which would
        // go on writing to logs_ at program exit.
        auto& sinks = spdlog::default_logger()->sinks();
        std::erase(sinks, sink_);
        testsupport::DropRedisKeys(prefix_);
        delete db_;
        db_ = nullptr;
    }
    void SetUp() override {
        db_->Exec(kClean);
        mode_ = Mode::Answer;
        httpclient::Routing r;
        // curl's connect-to form: host and port as asked, then host and port to use. The
        // connection goes to the fake's local port, while the URL and the name checked in the
        // certificate stay the broker's.
        r.connectTo.push_back("broker.test:443:127.0.0.1:" + std::to_string(broker_->Port()));
        // The fake signs for itself, so without its certificate as the CA the TLS handshake would
        // fail before a packet is sent.
        r.caPem = broker_->CertPem();
        httpclient::SetRouting(r);
        SetInsure(Account());
        // The broker's list grows over the whole suite; this mark lets Sent() count from the start
        // of the test.
        sent_ = broker_->Requests().size();
    }
    void TearDown() override { httpclient::SetRouting({}); }

    // A complete, enabled setting. Tests take a copy and spoil a single value, so a refusal can be
    // put down to that value.
    static Json Account() {
        return Json{{"enable", true},
                    {"insure_1",
                     {{"url", "https://broker.test/ws/ecargo"},
                      {"soap_action", "urn:applyInsurance"},
                      {"user_id", "u-1"},
                      {"pwd", kPwd},
                      {"trade", "T-9"},
                      {"certificate_no", "C-1"},
                      {"name", "Tarvo Ltd"},
                      {"contack_name", "Mia"},
                      {"phone", "400-1"},
                      {"proposer_linkman_email", "ins@tarvo.test"},
                      {"proposer_address", "1 Harbour Rd"},
                      {"proposer_postcode", "200000"}}}};
    }
    static void SetInsure(const Json& value) {
        model::Context ctx = model::Context::Background();
        // A null setting is stored as the empty string, which stands for unset; dump() would store
        // the word null.
        dao::AdminConfigs.SetValue(ctx, "insure", value.is_null() ? "" : value.dump());
    }
    // Straight to the service, with no login, shop or member in play; the ownership rules are
    // tested through the endpoint.
    static void Insure(const std::string& orderId) {
        model::Context ctx = model::Context::Background();
        service::mall::Order().Insured(ctx, orderId);
    }
    // Gives 0 when nothing is thrown, matching the envelope's code for success. An exception of
    // another type is not caught and fails the test.
    static int64_t CodeOf(const std::function<void()>& f) {
        try {
            f();
        } catch (const xerror::Error& e) {
            return e.Code();
        }
        return 0;
    }
    // Requests the broker received since the test began.
    size_t Sent() const { return broker_->Requests().size() - sent_; }
    static std::vector<std::string> Column(const std::string& sql) {
        return testsupport::ColumnText(*db_, sql);
    }
    static std::string One(const std::string& sql) {
        auto c = Column(sql);
        // The marker tells a missing row from a row whose value is empty.
        return c.empty() ? "<none>" : c.front();
    }
    // A missing row yields the marker text, which is no JSON, so the result is a discarded value
    // that matches no expected object.
    static Json Row(const std::string& column, const std::string& orderId) {
        return Json::parse(
            One("SELECT " + column + " FROM mall_order_insured WHERE order_id = '" + orderId + "'"), nullptr,
            false);
    }
    static std::string Logs() {
        // Flushed first, so that the text holds everything logged up to now.
        spdlog::default_logger()->flush();
        return logs_.str();
    }

    static std::string Token(int64_t memberId) {
        model::Context ctx = model::Context::Background();
        return service::mall::MallMember().GenerateToken(ctx, {memberId, "en-US", "86"});
    }
    // The reply envelope of a storefront call of member 1 (or `member`) on one.test.
    static Json Call(const std::string& method, const std::string& target, const Json& body = Json::object(),
                     int64_t member = 1, const std::string& domain = "one.test") {
        httptest::Request req;
        req.method = method;
        req.target = target;
        // A GET passes its values in the target, and its body argument is ignored.
        if (method == "POST") req.body = body.dump();
        // The domain cookie chooses the shop and the token the member, so a test varies one and
        // keeps the other. The currency cookie says USD, although the lists are expected in CNY.
        req.headers = {{"Content-Type", "application/json"},
                       {"Cookie", "domain=" + domain + "; vsf-currency=USD"},
                       {"Authorization", "Bearer " + Token(member)}};
        auto r = httptest::Send(server_->Port(), req);
        // Refusals come with status 200 as well; callers look at the envelope's code.
        EXPECT_EQ(r.status, 200) << r.body;
        return Json::parse(r.body, nullptr, false);
    }

    static inline testsupport::ScratchDb* db_ = nullptr;
    static inline std::string prefix_;
    static inline http::Server* server_ = nullptr;
    static inline testsupport::FakeHttpServer* broker_ = nullptr;
    // Atomic because the test sets it while the broker's callback may read it on another thread.
    static inline std::atomic<Mode> mode_{Mode::Answer};
    // Declared before sink_, which keeps a reference to it: statics are destroyed in reverse
    // order, so the stream outlives the sink.
    static inline std::ostringstream logs_;
    static inline std::shared_ptr<spdlog::sinks::ostream_sink_mt> sink_;
    // The one member that belongs to a single test and not to the suite.
    size_t sent_ = 0;
};

// The names of the element children of a node, in order.
std::vector<std::string> Children(const pugi::xml_node& n) {
    std::vector<std::string> out;
    // Text and comments between the tags are skipped. Repeated names are kept, so a doubled
    // element shows up in a comparison.
    for (auto c = n.first_child(); c; c = c.next_sibling())
        if (c.type() == pugi::node_element) out.push_back(c.name());
    return out;
}

// ordered_json keeps the order of the parsed text, so comparing the result checks the order of the
// members as well as their names.
std::vector<std::string> Keys(const Json& j) {
    std::vector<std::string> out;
    for (const auto& [k, v] : j.items()) {
        out.push_back(k);
        // Also rules out null, numbers and arrays: a member without a value must be stored as an
        // empty string.
        EXPECT_TRUE(v.is_string() || v.is_object()) << k;
    }
    return out;
}

TEST_F(InsuredTest, SwitchedOffOrIncompleteSendsAndStoresNothing) {
    // Each case fails for a different reason: no setting at all, the switch off with a full
    // account, and the switch on with one value empty.
    Json off = Account();
    off["enable"] = false;
    Json noPostcode = Account();
    noPostcode["insure_1"]["proposer_postcode"] = "";
    const std::pair<const char*, Json> cases[] = {
        {"unset", Json()}, {"disabled", off}, {"no postcode", noPostcode}};
    for (const auto& [name, setting] : cases) {
        SetInsure(setting);
        // Not being set up for insurance is no error for the caller: nothing is thrown, and
        // neither a request nor a row appears.
        EXPECT_EQ(CodeOf([] { Insure("O-1"); }), 0) << name;
        EXPECT_EQ(Sent(), 0u) << name;
        EXPECT_EQ(One("SELECT COUNT(*) FROM mall_order_insured"), "0") << name;
    }
}

TEST_F(InsuredTest, PacketEnvelopeAndStoredAnswer) {
    Insure("O-1");
    // ASSERT, because back() on an empty list would be undefined.
    ASSERT_EQ(Sent(), 1u);
    const auto ex = broker_->Requests().back();
    EXPECT_EQ(ex.method, "POST");
    EXPECT_EQ(ex.target, "/ws/ecargo");
    EXPECT_EQ(ex.Header("SOAPAction"), "urn:applyInsurance");
    EXPECT_EQ(ex.Header("Content-Type"), "text/xml; charset=utf-8");

    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_buffer(ex.body.data(), ex.body.size())) << ex.body;
    auto env = doc.document_element();
    EXPECT_EQ(std::string(env.name()), "soap:Envelope");
    EXPECT_EQ(std::string(env.attribute("xmlns:soap").value()), kSoapNs);
    EXPECT_EQ(Children(env), std::vector<std::string>{"soap:Body"});
    auto packet = env.child("soap:Body").child("Packet");
    EXPECT_EQ(std::string(packet.attribute("type").value()), "Request");
    EXPECT_EQ(std::string(packet.attribute("version").value()), "1.0");
    EXPECT_EQ(std::string(packet.attribute("xmlns").value()), kNamespace);
    EXPECT_EQ(Children(packet), (std::vector<std::string>{"Head", "Body"}));
    auto head = packet.child("Head");
    // The lists of names are compared in order, so moving an element in the packet fails here even
    // when its value is right.
    EXPECT_EQ(Children(head), (std::vector<std::string>{"requsetType", "userId", "pwd", "extsequenceNo",
                                                        "trade", "tranType", "riskNo"}));
    EXPECT_EQ(std::string(head.child_value("pwd")), kPwd);  // opened from the sealed setting
    const std::string seq = head.child_value("extsequenceNo");
    // 32 digits of which the first 24 are zeros, so the number itself has at most 32 - 24 = 8
    // digits, padded on the left.
    EXPECT_EQ(seq.size(), 32u);
    EXPECT_EQ(seq.find_first_not_of("0123456789"), std::string::npos);
    EXPECT_EQ(seq.substr(0, 24), std::string(24, '0'));
    auto body = packet.child("Body");
    EXPECT_EQ(Children(body), (std::vector<std::string>{"INSURANCE_APPLICANT", "INSURED_INFO",
                                                        "INSURANCE_POLICY", "INSURANCE_DETAIL"}));
    EXPECT_EQ(Children(body.child("INSURANCE_APPLICANT")),
              (std::vector<std::string>{"personType", "certificateNo", "name", "contackName", "phone",
                                        "proposerLinkmanEmail", "proposerAddress", "proposerPostcode"}));
    auto insured = body.child("INSURED_INFO");
    EXPECT_EQ(Children(insured),
              (std::vector<std::string>{"personType", "certificateNo", "name", "contackName", "contackPhone",
                                        "email", "address", "zipCode"}));
    // First and last name are joined with no space, and so are state, city, street and apartment
    // in the next line.
    EXPECT_EQ(std::string(insured.child_value("contackName")), "AnnLee");
    EXPECT_EQ(std::string(insured.child_value("address")), "NYNew York5 Main StApt 2");
    // The order holds no e-mail address; this one comes from the member's row.
    EXPECT_EQ(std::string(insured.child_value("email")), "ann@x.test");
    EXPECT_EQ(std::string(insured.child_value("zipCode")), "10001");
    auto policy = body.child("INSURANCE_POLICY");
    EXPECT_EQ(Children(policy), (std::vector<std::string>{"goodsName", "quantityMarks", "bill", "field1"}));
    // O-1 has two lines, and the title of the first one names the goods.
    EXPECT_EQ(std::string(policy.child_value("goodsName")), "Silk shirt");
    // The bill is the order's shipment_id.
    EXPECT_EQ(std::string(policy.child_value("bill")), "SH-1");
    auto detail = body.child("INSURANCE_DETAIL");
    EXPECT_EQ(std::string(detail.child_value("portName")), "中国");
    // The order stores the country code US; the packet carries the country's Chinese name. A code
    // with no such name, like ZZ, is refused in a later test.
    EXPECT_EQ(std::string(detail.child_value("desName")), "美国");
    EXPECT_EQ(std::string(detail.child_value("insureAmount")), "1234.5");
    EXPECT_EQ(std::string(detail.child_value("insureCurrency")), "RMB");

    // The stored row: every member present, the password emptied, the answer's head.
    EXPECT_EQ(One("SELECT CONCAT(shop_id, '/', status) FROM mall_order_insured WHERE order_id = 'O-1'"),
              "1/1");
    Json push = Row("push_data", "O-1");
    // The stored JSON uses its own member names, XMLName and Type for instance, and not the tags
    // of the packet.
    EXPECT_EQ(Keys(push), (std::vector<std::string>{"XMLName", "Type", "Version", "Xmlns", "Head", "Body"}));
    EXPECT_EQ(push["XMLName"]["Local"], "Packet");
    EXPECT_EQ(push["Head"]["Pwd"], "");
    // The same number as in the packet sent, so a row can be matched with what the broker
    // received.
    EXPECT_EQ(push["Head"]["ExtsequenceNo"], seq);
    // IsOverseas is in the stored JSON but not among the elements of the packet checked above.
    EXPECT_EQ(Keys(push["Body"]["INSURED_INFO"]),
              (std::vector<std::string>{"PersonType", "IsOverseas", "CertificateNo", "Name", "ContackName",
                                        "ContackPhone", "Email", "Address", "ZipCode"}));
    EXPECT_EQ(push["Body"]["INSURANCE_DETAIL"]["InsureAmount"], "1234.5");
    Json head2 = Row("reveive_data", "O-1");
    // Names that the broker's Head left out, such as Trade and RiskNo, are present all the same,
    // and there is no password member.
    EXPECT_EQ(Keys(head2),
              (std::vector<std::string>{"RequsetType", "UserId", "ExtsequenceNo", "ProjectNo", "Trade",
                                        "TranType", "RiskNo", "MessageCode", "MessageName"}));
    EXPECT_EQ(head2["ProjectNo"], "PJ-7");
    EXPECT_EQ(head2["MessageName"], "成功");
    // A good answer stores the fault with two empty texts, so a reader finds the same shape in
    // both outcomes.
    EXPECT_EQ(Row("err_data", "O-1"), (Json{{"Fault", {{"FaultCode", ""}, {"FaultString", ""}}}}));
    EXPECT_EQ(
        One("SELECT COUNT(*) FROM mall_order_insured WHERE push_data LIKE '%" + std::string(kPwd) + "%'"),
        "0");
    EXPECT_EQ(Logs().find(kPwd), std::string::npos);
}

TEST_F(InsuredTest, AmountsRoundedWithoutTrailingZeros) {
    // Rounded to two decimals, then stripped of trailing zeros and a bare point: 99.999 becomes
    // 100.00 and then 100, 12.50 becomes 12.5, and 0.005 goes up to 0.01.
    const std::pair<double, const char*> cases[] = {{1234.5, "1234.5"}, {99.999, "100"}, {12.50, "12.5"},
                                                    {100.00, "100"},    {0.005, "0.01"}, {7.123, "7.12"}};
    for (const auto& [payment, text] : cases)
        EXPECT_EQ(logic::mall::insure::AmountText(payment), text) << payment;
}

TEST_F(InsuredTest, AFaultFailsAndALaterAnswerOverwritesTheOneRow) {
    mode_ = Mode::Fault;
    // Called without CodeOf: a refusal by the broker does not throw but is recorded in the row as
    // status 2, where an answer gives 1.
    Insure("O-1");
    EXPECT_EQ(One("SELECT status FROM mall_order_insured WHERE order_id = 'O-1'"), "2");
    EXPECT_EQ(Row("err_data", "O-1"),
              (Json{{"Fault", {{"FaultCode", "soap:Server"}, {"FaultString", "account locked"}}}}));
    EXPECT_EQ(Row("reveive_data", "O-1")["ProjectNo"], "");
    // Backdated so that the last check can tell whether the second application renewed create_time
    // on the row it overwrote.
    db_->Exec("UPDATE mall_order_insured SET create_time = '2020-01-01 00:00:00'");

    mode_ = Mode::Answer;
    Insure("O-1");
    EXPECT_EQ(Sent(), 2u);
    EXPECT_EQ(One("SELECT COUNT(*) FROM mall_order_insured"), "1");
    EXPECT_EQ(One("SELECT status FROM mall_order_insured WHERE order_id = 'O-1'"), "1");
    // The second application clears the old fault, so the row tells the latest outcome and no
    // mixture of the two.
    EXPECT_EQ(Row("err_data", "O-1")["Fault"]["FaultCode"], "");
    EXPECT_EQ(Row("reveive_data", "O-1")["ProjectNo"], "PJ-7");
    EXPECT_EQ(One("SELECT create_time > '2020-01-02' FROM mall_order_insured"), "1");
}

TEST_F(InsuredTest, TwoApplicationsAtOnceKeepOneRow) {
    for (int round = 0; round < 5; ++round) {
        // Emptied in each round, so both threads start with no row and race to create it; with a
        // row left over they would merely update it.
        db_->Exec(kClean);
        std::atomic<int> failures{0};
        std::vector<std::thread> threads;
        for (int i = 0; i < 2; ++i)
            threads.emplace_back([&] {
                // CodeOf matters here: an error leaving the function of a thread would end the
                // whole process. Failures are counted and checked after the join.
                if (CodeOf([] { Insure("O-2"); }) != 0) ++failures;
            });
        for (auto& t : threads) t.join();
        EXPECT_EQ(failures.load(), 0);
        EXPECT_EQ(One("SELECT COUNT(*) FROM mall_order_insured WHERE order_id = 'O-2'"), "1") << round;
    }
    // 5 rounds of 2 threads send 10 requests: both applications reach the broker, though one row
    // is kept.
    EXPECT_EQ(Sent(), 10u);
}

TEST_F(InsuredTest, ASilentBrokerFailsWithinTheTotalTimeOut) {
    // Rewritten while the suite is running; the application below must already go by the new limit
    // of 1 second.
    Config(db_->Name(), prefix_, 1);
    mode_ = Mode::Hang;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(CodeOf([] { Insure("O-1"); }), 0);
    const auto took = std::chrono::steady_clock::now() - start;
    // Put back before the checks, since the tests that follow share this configuration.
    Config(db_->Name(), prefix_, 10);
    // Three seconds leave room above the limit of 1 and stay well below the usual 10, so the old
    // limit still being in force would show.
    EXPECT_LT(took, std::chrono::seconds(3));
    EXPECT_EQ(One("SELECT status FROM mall_order_insured WHERE order_id = 'O-1'"), "2");
    // Nothing came back from the broker, so there is no fault to store; the status of 2 alone
    // marks the failure.
    EXPECT_EQ(Row("err_data", "O-1")["Fault"]["FaultString"], "");
}

TEST_F(InsuredTest, NothingIsSentWithoutLinesCountryOrMember) {
    // In turn: no item rows, an unknown country, a member without a row, and no such order. All
    // four give the same code.
    for (const char* id : {"O-5", "O-6", "O-8", "O-404"}) {
        EXPECT_EQ(CodeOf([&] { Insure(id); }), 2201) << id;
    }
    // The refusal comes before the packet is sent and before a row is written.
    EXPECT_EQ(Sent(), 0u);
    EXPECT_EQ(One("SELECT COUNT(*) FROM mall_order_insured"), "0");
}

TEST_F(InsuredTest, FeeOfTheCachedPreview) {
    model::Context ctx = model::Context::Background();
    dao::OrderComponent preview;
    preview.PreviewSerialId = "s-1";
    preview.Payment = 200;
    preorder::Cache(ctx).SetPreviewCredential(1, preview, 60);
    auto& orders = service::mall::Order();
    // The fee is 0.5 percent of the previewed payment: 200 gives 1, and 123.45 gives 0.61725,
    // rounded to 0.62.
    EXPECT_DOUBLE_EQ(orders.InsuredFee(1, "s-1"), 1);
    // Two different failures: member 1 has a preview, but under another serial id (3011), and
    // member 2 has none cached (3000).
    EXPECT_EQ(CodeOf([&] { orders.InsuredFee(1, "s-2"); }), 3011);
    EXPECT_EQ(CodeOf([&] { orders.InsuredFee(2, "s-1"); }), 3000);
    preview.Payment = 123.45;  // 0.61725
    // Replaces the first preview under the same member and serial id, so the fee must follow the
    // new amount.
    preorder::Cache(ctx).SetPreviewCredential(1, preview, 60);
    EXPECT_DOUBLE_EQ(orders.InsuredFee(1, "s-1"), 0.62);
    // Removed at once, so that no later test finds member 1 with a preview.
    preorder::Cache(ctx).ClearPreviewCache(1);
}

TEST_F(InsuredTest, OrderListByStatus) {
    // Not every known status may be asked for here: the unpaid and completed ones are refused just
    // like a word that is no status.
    for (const char* refused : {"ORDER_WAIT_PAYMENT", "ORDER_COMPLETED", "paid"})
        EXPECT_EQ(Call("POST", "/mall/order/list", {{"status", refused}})["code"], 3104) << refused;
    // This status is accepted but matches no seeded order, so the answer is the code for no data
    // and not an empty list.
    EXPECT_EQ(Call("POST", "/mall/order/list", {{"status", "ORDER_PAID"}})["code"], 2201);

    // Every order of the member in this shop but the unpaid ones, newest first, in CNY.
    Json all = Call("POST", "/mall/order/list", {{"status", ""}});
    ASSERT_EQ(all["code"], 0) << all.dump();
    std::vector<std::string> ids;
    for (const auto& o : all["data"]["list"]) ids.push_back(o["order_id"]);
    // O-2 is an hour newer than O-1. O-6 and O-5 share one create_time, and O-6 comes first. O-3
    // is unpaid, O-4 and O-7 belong to shop 2, and O-8 and O-9 to other members.
    EXPECT_EQ(ids, (std::vector<std::string>{"O-2", "O-1", "O-6", "O-5"}));
    // Entry 1 is O-1: 1234.5 at the rate of 2 makes 2469.
    EXPECT_EQ(all["data"]["list"][1]["payment"], 2469);
    EXPECT_EQ(all["data"]["list"][1]["trans_currency"], "CNY");

    Json shipped = Call("POST", "/mall/order/list", {{"status", "ORDER_WAIT_SHIP"}});
    // O-1 is already waiting for receipt, so O-2 alone has this status in shop 1.
    ASSERT_EQ(shipped["data"]["list"].size(), 1u) << shipped.dump();
    EXPECT_EQ(shipped["data"]["list"][0]["order_id"], "O-2");
    // In the other shop only its own order.
    Json other = Call("POST", "/mall/order/list", {{"status", "ORDER_WAIT_SHIP"}}, 1, "two.test");
    ASSERT_EQ(other["data"]["list"].size(), 1u) << other.dump();
    EXPECT_EQ(other["data"]["list"][0]["order_id"], "O-4");
}

// Paged on request (page and limit, either alone taking 1 and 10 for the other): the pages of
// the whole list in its order, of the member's orders in this shop only; past the end NO_DATA.
TEST_F(InsuredTest, OrderListPages) {
    // The list has 4 orders: with a limit of 3 the first page holds 3, the second 1, and the third
    // is past the end. Page 0 and a limit of 101 are refused with code 1 and are not moved into
    // range.
    struct Case {
        Json body;
        int64_t code;
        std::vector<std::string> ids;
    } cases[] = {
        {{{"status", ""}, {"page", 1}, {"limit", 3}}, 0, {"O-2", "O-1", "O-6"}},
        {{{"status", ""}, {"page", 2}, {"limit", 3}}, 0, {"O-5"}},
        {{{"status", ""}, {"page", 3}, {"limit", 3}}, 2201, {}},
        {{{"status", ""}, {"limit", 2}}, 0, {"O-2", "O-1"}},
        {{{"status", ""}, {"page", 1}}, 0, {"O-2", "O-1", "O-6", "O-5"}},
        {{{"status", "ORDER_WAIT_SHIP"}, {"page", 1}, {"limit", 1}}, 0, {"O-2"}},
        {{{"status", ""}, {"page", 0}}, 1, {}},
        {{{"status", ""}, {"limit", 101}}, 1, {}},
    };
    for (const auto& c : cases) {
        Json r = Call("POST", "/mall/order/list", c.body);
        ASSERT_EQ(r["code"], c.code) << c.body.dump() << " " << r.dump();
        // A refusal has no list to compare.
        if (c.code != 0) continue;
        std::vector<std::string> ids;
        for (const auto& o : r["data"]["list"]) ids.push_back(o["order_id"]);
        EXPECT_EQ(ids, c.ids) << c.body.dump();
        EXPECT_EQ(r["data"]["list"][0]["trans_currency"], "CNY");
    }
}

TEST_F(InsuredTest, PrepayListAndQuery) {
    Json list = Call("POST", "/mall/order/prepay/list");
    ASSERT_EQ(list["code"], 0) << list.dump();
    // P2 alone: P1 and P4 are completed, P5 holds an order of shop 2, and P9 belongs to member 2.
    ASSERT_EQ(list["data"]["list"].size(), 1u) << list.dump();
    EXPECT_EQ(list["data"]["list"][0]["prepay_id"], "P2");
    EXPECT_EQ(list["data"]["list"][0]["order_list"][0]["order_id"], "O-3");

    Json q = Call("GET", "/mall/order/query?prepay_id=P2");
    ASSERT_EQ(q["code"], 0) << q.dump();
    // The whole object is compared, so a further field in the reply would fail this check.
    EXPECT_EQ(q["data"], (Json{{"prepay_id", "P2"}, {"status", "PREPAID"}}));
    // A completed prepay is missing from the list above, yet its status can still be queried.
    EXPECT_EQ(Call("GET", "/mall/order/query?prepay_id=P1")["data"]["status"], "COMPLETED");
    // Unknown, another member's, another shop's.
    for (const char* id : {"nope", "P9", "P5"})
        EXPECT_EQ(Call("GET", std::string("/mall/order/query?prepay_id=") + id)["code"], 2201) << id;
    // The same prepay that member 1 was refused is found by its owner, so the refusal depends on
    // who asks.
    EXPECT_EQ(Call("GET", "/mall/order/query?prepay_id=P9", {}, 2)["data"]["status"], "PREPAID");
}

TEST_F(InsuredTest, InsureEndpointActsOnTheMembersOwnOrder) {
    // Another member's order, the member's own order in the other shop, and no order at all. They
    // get the same code, so the reply does not tell whether an order exists.
    for (const char* id : {"O-9", "O-4", "O-404"})
        EXPECT_EQ(Call("POST", "/mall/order/insured", {{"order_id", id}})["code"], 2201) << id;
    EXPECT_EQ(Sent(), 0u);
    EXPECT_EQ(One("SELECT COUNT(*) FROM mall_order_insured"), "0");

    Json r = Call("POST", "/mall/order/insured", {{"order_id", "O-1"}});
    EXPECT_EQ(r["code"], 0) << r.dump();
    // The endpoint applies before it replies: the request has reached the broker and the row is
    // complete by the time the answer is read.
    EXPECT_EQ(Sent(), 1u);
    EXPECT_EQ(One("SELECT status FROM mall_order_insured WHERE order_id = 'O-1'"), "1");
    // An empty id must fail, whatever the code.
    EXPECT_NE(Call("POST", "/mall/order/insured", {{"order_id", ""}})["code"], 0);
}

}  // namespace
}  // namespace insured_insured_test
