// The open utility endpoints of /api end to end: a real server on a free port over a scratch
// database and a Redis key prefix of its own, the IP location service faked on loopback, a
// seeded administrator, a merchant, dictionary entries and request-log rows.
#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>

#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "app/com/cache/cache.h"
#include "app/com/captcha/captcha.h"
#include "app/com/jwt/jwt.h"
#include "app/controller/apiController/member.h"
#include "app/model/context.h"
#include "app/service/api/member.h"
#include "db/database.h"
#include "internal/http/server.h"
#include "internal/inject.h"
#include "tests/support/console_token.h"
#include "tests/support/env.h"
#include "tests/support/fake_http.h"
#include "tests/support/http_client.h"
#include "tests/support/schema.h"
#include "tests/support/server.h"
#include "tests/support/unzip.h"
#include "utility/password/password.h"

namespace apiopen_apiopen_test {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

// Tests send this as Open%23Admin1: Sign pastes the password into the form body unescaped, while
// the seeded hash is made from this plain spelling.
constexpr const char* kAdminPassword = "Open#Admin1";
constexpr const char* kMerchantPassword = "Open#Merchant1";
constexpr const char* kXlsx = "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet";

// The server, scratch database, fake lookup service and log capture are built once for the suite,
// because starting them is shared work, and are held in static members that every test sees. Rows
// and Redis keys are put back before each test by SetUp, so tests may change them freely. The
// server runs in the test process, which lets tests plant captchas and tokens directly and read
// its log lines from logs_.
class OpenApi : public ::testing::Test {
protected:
    // The order matters: the config file needs the database name, the key prefix and the fake
    // service's URL, so those three exist first, and everything that reads the config comes after
    // it is written.
    static void SetUpTestSuite() {
        db_ = new testsupport::ScratchDb();
        testsupport::LoadSchema(*db_);
        prefix_ = testsupport::UniqueName("apiopen_") + ":";
        whois_ = new testsupport::FakeHttpServer(
            [](const testsupport::HttpExchange& ex) {
                if (ex.target.find("ip=8.8.8.8&") == std::string::npos)
                    return testsupport::HttpReply{200, "{}"};
                // The codes are strings here on purpose. LanguageAndIpLocation expects them back
                // as numbers, "310000" becoming 310000, and expects the fields renamed: addr
                // becomes region, and region becomes area.
                return testsupport::HttpReply{
                    200,
                    R"({"ip":"8.8.8.8","pro":"California","proCode":"310000","city":"Mountain View",)"
                    R"("cityCode":"310100","region":"Shoreline","regionCode":"310104","addr":"US Google"})"};
            },
            false);
        cfgPath_ = testsupport::WriteTestConfig(
            db_->Name(), prefix_,
            "jwt:\n  sign: \"console-key-for-tests-0123456789abcdef\"\n  expires: 3600\n"
            "jwtmall:\n  sign: \"storefront-key-for-tests-0123456789abcd\"\n"
            "tarvo:\n  ipMethod: \"whois\"\n  ipWhoisAddress: \"" +
                whois_->BaseUrl() + "\"\n");
        db::DB().Reload();
        internal::RegisterServices();
        logs_ = new std::ostringstream;
        // Added before the server starts, since spdlog's sink list has no lock of its own and must
        // not change while other threads log. The sink keeps only a reference to the stream, so
        // logs_ has to outlive it.
        spdlog::default_logger()->sinks().push_back(std::make_shared<spdlog::sinks::ostream_sink_mt>(*logs_));
        // Ownership leaves the smart pointer here; TearDownTestSuite deletes the server.
        server_ = testsupport::StartServer().release();
        port_ = server_->Port();
    }
    // Undoes the setup from the server outward: once the server is gone nothing serves requests
    // that could still log, call the fake service or query the database. The sink is removed
    // before the stream it writes to is deleted. pop_back takes the last sink, so a test that adds
    // one must also remove it.
    static void TearDownTestSuite() {
        delete server_;
        spdlog::default_logger()->sinks().pop_back();
        delete logs_;
        delete whois_;
        testsupport::DropRedisKeys(prefix_);
        delete db_;
        // Deletes the whole directory holding the config, not just the file.
        fs::remove_all(fs::path(cfgPath_).parent_path());
    }
    // Gives each test the same two accounts and empty log and dictionary tables. Dropping the
    // Redis keys also forgets tokens recorded by earlier tests. Other tables, such as admin_dept,
    // are not reset, so a test using them has to clear them itself.
    void SetUp() override {
        db_->Exec("DELETE FROM admin_member; DELETE FROM sys_log; DELETE FROM sys_dict_data;");
        testsupport::DropRedisKeys(prefix_);
        // Role 1 is the administrator and role 2 the merchant. The administrator's visit count of
        // 3, last time and last address are fixed starting values that LoginCheckSignAndLogout
        // compares against.
        db_->Exec(
            "INSERT INTO admin_member (username, password_hash, realname, role, status, visit_count, "
            "last_time, "
            "last_ip) VALUES ('openadmin', '" +
            password::Hash(kAdminPassword) +
            "', '管理员', 1, '1', 3, 1700000000, '10.0.0.1'), ('openmerchant', '" +
            password::Hash(kMerchantPassword) + "', '商户', 2, '1', 0, 0, '')");
        // The insert leaves the id to the database, so tests use the ids read back here and never
        // assume 1 and 2.
        adminId_ = Scalar("SELECT id FROM admin_member WHERE username = 'openadmin'");
        merchantId_ = Scalar("SELECT id FROM admin_member WHERE username = 'openmerchant'");
    }

    // Reads the first value of the result as a number. It throws, failing the test, when the query
    // returns no row or the value does not begin with a number.
    static int64_t Scalar(const std::string& sql) {
        return std::stoll(testsupport::ColumnText(*db_, sql).at(0));
    }

    // An empty token or form means the matching header is not sent at all, which is how tests make
    // anonymous calls.
    static httptest::Reply Call(const std::string& method, const std::string& target,
                                const std::string& token = "", const std::string& form = "") {
        httptest::Request r;
        r.method = method;
        r.target = target;
        if (!token.empty()) r.headers.push_back({"Authorization", "Bearer " + token});
        if (!form.empty()) {
            r.headers.push_back({"Content-Type", "application/x-www-form-urlencoded"});
            r.body = form;
        }
        return httptest::Send(static_cast<uint16_t>(port_), r);
    }
    // For endpoints that answer JSON: a refusal also comes with HTTP status 200 and shows only in
    // "code", so callers must check that field. A body that is not JSON makes parse throw.
    // Downloads go through Call instead.
    static Json Envelope(const std::string& method, const std::string& target, const std::string& token = "",
                         const std::string& form = "") {
        httptest::Reply reply = Call(method, target, token, form);
        EXPECT_EQ(reply.status, 200) << target;
        return Json::parse(reply.body);
    }

    // Signs in through /api/login/sign with a fresh captcha; answers the envelope.
    static Json Sign(const std::string& user, const std::string& password, bool rightCaptcha = true) {
        // Numbers the captcha ids across the whole suite, so no two sign-ins share one, whether or
        // not the earlier captcha was used up.
        static int n = 0;
        std::string cid = "apiopencaptcha" + std::to_string(++n);
        captcha::DefaultStore().Put(cid, "abcd");
        // Values are joined in as they are, so a caller must percent-encode anything special in
        // them.
        return Envelope("POST", "/api/login/sign", "",
                        "username=" + user + "&password=" + password + "&cid=" + cid +
                            "&code=" + (rightCaptcha ? "abcd" : "wxyz"));
    }
    // Every call is a real sign-in and so raises the administrator's visit_count. If it is
    // refused, the expectation records the envelope and the missing token then throws.
    static std::string AdminToken() {
        Json j = Sign("openadmin", "Open%23Admin1");
        EXPECT_EQ(j["code"], 0) << j.dump();
        return j["data"]["token"].get<std::string>();
    }

    static inline testsupport::ScratchDb* db_ = nullptr;
    static inline testsupport::FakeHttpServer* whois_ = nullptr;
    static inline http::Server* server_ = nullptr;
    static inline std::ostringstream* logs_ = nullptr;
    static inline std::string prefix_, cfgPath_;
    static inline int port_ = 0;
    static inline int64_t adminId_ = 0, merchantId_ = 0;
};

TEST_F(OpenApi, LanguageAndIpLocation) {
    // A code of -1 stands for any nonzero code, and message is a fragment the answer must contain,
    // not its full text.
    struct Case {
        const char* target;
        int64_t code;
        const char* message;
    } cases[] = {
        {"/api/base/lang?l=en", 0, nullptr},
        {"/api/base/lang", -1, "语言不能为空"},
        {"/api/base/ip_location", -1, "ip不能为空"},
        {"/api/base/ip_location?ip=x.y", -1, "The ip field must be a valid IPv4 address"},
        {"/api/base/ip_location?ip=::1", -1, "The ip field must be a valid IPv4 address"},
    };
    for (const auto& c : cases) {
        Json j = Envelope("GET", c.target);
        if (c.code == 0) {
            EXPECT_EQ(j["code"], 0) << c.target << j.dump();
            EXPECT_TRUE(j["data"].is_null()) << c.target;
        } else {
            EXPECT_NE(j["code"], 0) << c.target;
            EXPECT_NE(j["message"].get<std::string>().find(c.message), std::string::npos)
                << c.target << j.dump();
        }
    }
    Json j = Envelope("GET", "/api/base/ip_location?ip=8.8.8.8");
    ASSERT_EQ(j["code"], 0) << j.dump();
    EXPECT_EQ(j["data"],
              Json::parse(R"({"ip":"8.8.8.8","country":"","region":"US Google","province":"California",)"
                          R"("province_code":310000,"city":"Mountain View","city_code":310100,)"
                          R"("area":"Shoreline","area_code":310104})"));
    // The request log also looks the client up; refused addresses are looked up by nobody.
    size_t asked = 0;
    // Requests holds the calls of the whole suite, so the count of one also relies on no other
    // test asking for 8.8.8.8. The two refused addresses must be absent, which proves that
    // validation comes before the lookup.
    for (const auto& ex : whois_->Requests()) {
        asked += ex.target == "/ipJson.jsp?ip=8.8.8.8&json=true";
        EXPECT_EQ(ex.target.find("ip=x.y"), std::string::npos);
        EXPECT_EQ(ex.target.find("ip=::1"), std::string::npos);
    }
    EXPECT_EQ(asked, 1u);
}

TEST_F(OpenApi, SampleDownload) {
    httptest::Reply reply = Call("GET", "/api/base/export");
    ASSERT_EQ(reply.status, 200);
    EXPECT_EQ(reply.Header("Content-Disposition"), "attachment; filename=demo.xlsx");
    EXPECT_EQ(reply.Header("Content-Type"), kXlsx);
    ASSERT_EQ(reply.body.substr(0, 2), "PK") << "no envelope, only the file";

    // An xlsx file is a zip archive of XML parts, so the checks read the parts directly.
    std::string book = testsupport::ZipMember(reply.body, "xl/workbook.xml");
    EXPECT_NE(book.find("name=\"Sheet1\""), std::string::npos) << book;
    std::string sheet = testsupport::ZipMember(reply.body, "xl/worksheets/sheet1.xml");
    std::string strings = testsupport::ZipMember(reply.body, "xl/sharedStrings.xml");
    EXPECT_NE(sheet.find("tabSelected=\"1\""), std::string::npos) << sheet;
    // t="s" marks a shared string: the 0 is an index into sharedStrings.xml, where the text itself
    // is found. The number in B1 is stored in the cell.
    EXPECT_NE(sheet.find(R"(<c r="A1" t="s"><v>0</v></c>)"), std::string::npos) << sheet;
    EXPECT_NE(strings.find("<t>Hello world.</t>"), std::string::npos) << strings;
    EXPECT_NE(sheet.find(R"(<c r="B1"><v>100</v></c>)"), std::string::npos) << sheet;
}

TEST_F(OpenApi, DictionaryAndLogClear) {
    db_->Exec(
        "INSERT INTO sys_dict_data (id, label, value, type, sort, status) VALUES "
        "(11, '停用', '2', 'sys_common_status', 2, '1'), (12, '正常', '1', 'sys_common_status', 1, '1'), "
        "(13, '其他', '3', 'sys_common_status', 1, '1'), (14, '男', '1', 'sys_user_sex', 0, '1')");
    Json j = Envelope("GET", "/api/dict/attribute?type=sys_common_status");
    ASSERT_EQ(j["code"], 0) << j.dump();
    std::vector<int64_t> ids;
    for (const auto& row : j["data"]) ids.push_back(row["id"].get<int64_t>());
    // Ordered by sort ascending, then by id descending: 12 and 13 share sort 1, so 13 comes first,
    // and 11 with sort 2 is last. Row 14 has another type and is left out.
    EXPECT_EQ(ids, (std::vector<int64_t>{13, 12, 11}));
    EXPECT_EQ(j["data"][0]["label"], "其他");
    EXPECT_EQ(Envelope("GET", "/api/dict/attribute")["message"], "字典类型不能为空");

    // Renaming the table away makes the query fail for real. It is renamed back before the
    // assertions, so a failed expectation does not leave the table missing for later tests.
    db_->Exec("RENAME TABLE sys_dict_data TO sys_dict_data_away");
    j = Envelope("GET", "/api/dict/attribute?type=sys_common_status");
    db_->Exec("RENAME TABLE sys_dict_data_away TO sys_dict_data");
    EXPECT_EQ(j["code"], 1);
    // rfind with position 0 tests for a prefix, leaving the database's own error text after it
    // open.
    EXPECT_EQ(j["message"].get<std::string>().rfind("sql执行异常", 0), 0u) << j.dump();

    // Clearing is refused alike for an anonymous caller and for the administrator.
    for (const std::string& token : {std::string(), AdminToken()}) {
        j = Envelope("POST", "/api/log/clear", token);
        EXPECT_EQ(j["code"], 1);
        EXPECT_EQ(j["message"], "考虑安全，请到数据库清空");
    }
}

TEST_F(OpenApi, RequestLogOnlyForTheAdministrator) {
    // The totals checked below, 3 overall and 2 for module admin, hold only while the /api calls
    // made by this test add no rows to what the list counts.
    db_->Exec(
        "INSERT INTO sys_log (app_id, method, module, url, ip, created_at) VALUES "
        "('admin', 'GET', 'admin', '/admin/probe/1', '127.0.0.1', UTC_TIMESTAMP()), "
        "('admin', 'GET', 'admin', '/admin/probe/2', '127.0.0.1', UTC_TIMESTAMP()), "
        "('mall', 'POST', 'mall', '/mall/probe/3', '127.0.0.1', UTC_TIMESTAMP())");
    std::string admin = AdminToken();
    std::string merchant = Sign("openmerchant", "Open%23Merchant1")["data"]["token"].get<std::string>();
    // A second session of the same account. Logging it out must leave the first token working, as
    // the calls with admin further down show.
    std::string loggedOut = AdminToken();
    ASSERT_EQ(Envelope("GET", "/api/login/logout", loggedOut)["code"], 0);
    // The claims name the real administrator and an expiry far ahead, and the token is recorded in
    // the cache, so the signing key is the only thing wrong with it.
    model::Identity forgedUser;
    forgedUser.Id = adminId_;
    forgedUser.Role = 1;
    forgedUser.Exp = 4102444800;
    std::string forged = jwt::Sign(rec::ToJson(forgedUser), "another-key-that-is-long-enough-0123456789");
    cache::New().Set(jwt::TokenKey(forged), forged, 600);  // recorded, but not signed by us
    // Carries the administrator's own id and role 1, yet must be refused: those two claims alone
    // do not open the log.
    std::string staff = testsupport::ConsoleToken(adminId_, 1, 77);

    struct Refused {
        const char* who;
        std::string token;
    } refused[] = {{"no token", ""},
                   {"merchant", merchant},
                   {"after logout", loggedOut},
                   {"forged signature", forged},
                   {"administrator's staff", staff}};
    // Each caller is tried on both endpoints. A refused export answers the JSON envelope in place
    // of a file, so both replies can be parsed the same way.
    for (const auto& r : refused) {
        for (const char* target : {"/api/log/list", "/api/log/export"}) {
            httptest::Reply reply = Call("GET", target, r.token);
            Json j = Json::parse(reply.body);
            EXPECT_EQ(j["code"], 61) << r.who << " " << target;
            EXPECT_EQ(j["message"], "Not Authorized") << r.who;
        }
    }

    Json j = Envelope("GET", "/api/log/list?page=2&limit=20", admin);
    ASSERT_EQ(j["code"], 0) << j.dump();
    EXPECT_EQ(j["data"]["page"], 2);
    EXPECT_EQ(j["data"]["limit"], 20);
    EXPECT_EQ(j["data"]["total_count"], 3);
    EXPECT_TRUE(j["data"]["list"].is_null());  // page 2 of 3 rows is empty

    j = Envelope("GET", "/api/log/list?module=admin", admin);
    ASSERT_EQ(j["code"], 0) << j.dump();
    EXPECT_EQ(j["data"]["total_count"], 2);
    // UTC_TIMESTAMP() is constant within one statement, so both rows have the same created_at; the
    // row inserted later still has to come first.
    EXPECT_EQ(j["data"]["list"][0]["url"], "/admin/probe/2");
    EXPECT_TRUE(j["data"]["list"][0].contains("member_name"));
    EXPECT_TRUE(j["data"]["list"][0].contains("region"));

    // One above the highest limit allowed, followed by a date whose month does not exist.
    EXPECT_EQ(Envelope("GET", "/api/log/list?limit=101", admin)["message"], "最大值不能大于100");
    EXPECT_EQ(Envelope("GET", "/api/log/list?start_time=2024-13-01", admin)["message"], "开始日期格式不正确");

    httptest::Reply file = Call("GET", "/api/log/export?module=mall", admin);
    // A refusal would arrive as JSON, so the zip signature is checked before the archive is
    // opened, and the body is printed if it differs.
    ASSERT_EQ(file.body.substr(0, 2), "PK") << file.body;
    EXPECT_NE(file.Header("Content-Disposition").find(".xlsx"), std::string::npos);
    EXPECT_NE(testsupport::ZipMember(file.body, "xl/sharedStrings.xml").find("/mall/probe/3"),
              std::string::npos);
}

TEST_F(OpenApi, LoginCheckSignAndLogout) {
    Json j = Envelope("GET", "/api/login/check");
    EXPECT_EQ(j["code"], 0);
    EXPECT_EQ(j["data"], Json::parse(R"({"isValidCodeLogin":false,"message":"","result":"login"})"));

    const std::string before = testsupport::ColumnText(
        *db_, "SELECT CONCAT(visit_count, '|', last_time, '|', last_ip) FROM admin_member WHERE role = 1")[0];
    // Empties the capture so that the search for secrets below covers the sign-ins of this test
    // only.
    logs_->str("");
    // The password is right and only the captcha is wrong, so code 1104 comes from the captcha
    // check; the next case swaps the two and gets 7006.
    j = Sign("openadmin", "Open%23Admin1", false);
    EXPECT_EQ(j["code"], 1104) << j.dump();
    EXPECT_EQ(
        testsupport::ColumnText(
            *db_,
            "SELECT CONCAT(visit_count, '|', last_time, '|', last_ip) FROM admin_member WHERE role = 1")[0],
        before);
    EXPECT_EQ(Sign("openadmin", "wrong", true)["code"], 7006);
    EXPECT_EQ(Envelope("POST", "/api/login/sign", "", "username=openadmin&password=x&cid=c")["message"],
              "验证码不能为空");

    j = Sign("openadmin", "Open%23Admin1");
    ASSERT_EQ(j["code"], 0) << j.dump();
    std::string token = j["data"]["token"].get<std::string>();
    EXPECT_EQ(j["data"]["id"], adminId_);
    EXPECT_EQ(j["data"]["role"], 1);
    EXPECT_EQ(j["data"]["username"], "openadmin");
    // Up from the seeded 3 by exactly one: the three failed attempts above were not counted.
    EXPECT_EQ(Scalar("SELECT visit_count FROM admin_member WHERE role = 1"), 4);
    // A token issued under /api also opens the /admin endpoints. This is the baseline for the same
    // call after logout at the end of the test.
    EXPECT_EQ(Envelope("GET", "/admin/log/list", token)["code"], 0);
    // Nothing of the password, the captcha answer or the token reaches the log.
    for (const char* secret : {kAdminPassword, "Open%23Admin1", "wxyz"})
        EXPECT_EQ(logs_->str().find(secret), std::string::npos) << secret;
    EXPECT_EQ(logs_->str().find(token), std::string::npos);

    j = Envelope("GET", "/api/login/logout");
    EXPECT_EQ(j["code"], 1);
    EXPECT_EQ(j["message"], "当前用户未登录！");

    ASSERT_TRUE(cache::New().Contains(jwt::TokenKey(token)));
    // The second round sends a token whose cache entry is already gone and still gets code 0, so
    // logout can be repeated. Only a call without any token is answered with code 1.
    for (int round = 0; round < 2; ++round) {
        j = Envelope("GET", "/api/login/logout", token);
        EXPECT_EQ(j["code"], 0) << round << j.dump();
        EXPECT_FALSE(cache::New().Contains(jwt::TokenKey(token)));
    }
    // The token's signature and its 3600-second lifetime are unchanged; it is refused because
    // logout removed its cache entry.
    EXPECT_EQ(Envelope("GET", "/admin/log/list", token)["code"], 61);
}

TEST_F(OpenApi, ProfileNeedsAConsoleIdentity) {
    // Even a valid administrator token gives the same failure as none, because /api requests do
    // not get a console identity from it.
    for (const std::string& token : {std::string(), AdminToken()}) {
        Json j = Envelope("GET", "/api/member/profile", token);
        EXPECT_EQ(j["code"], 1);
        EXPECT_EQ(j["message"], "获取用户信息失败！");
    }

    // A context that has one (never so in /api): the account without its secrets.
    db_->Exec(
        "DELETE FROM admin_dept; INSERT INTO admin_dept (id, name, status) VALUES (5, '运营部', '1');"
        "UPDATE admin_member SET dept_id = 5, salt = 's', auth_key = 'k', password_reset_token = 'r', "
        "dingtalk_robot_token = 'd' WHERE role = 1");
    // The controller is called directly, without HTTP, since this is the way to hand it a context
    // that carries an identity.
    model::Context ctx = model::Context::Background();
    ctx.User = std::make_shared<model::Identity>();
    ctx.User->Id = adminId_;
    ctx.User->Role = 1;
    apiForm::MemberProfileRes res = apiController::member{}.Profile(ctx, {});
    EXPECT_EQ(res.user["username"], "openadmin");
    // The update above filled these columns, so the check proves that the keys themselves are
    // removed and not merely empty.
    for (const char* secret :
         {"password_hash", "salt", "auth_key", "password_reset_token", "dingtalk_robot_token"})
        EXPECT_FALSE(res.user.contains(secret)) << secret;
    ASSERT_TRUE(res.sysDept);
    EXPECT_EQ(res.sysDept->Name, "运营部");
    ASSERT_EQ(res.sysRoles.size(), 1u);
    EXPECT_EQ(res.sysRoles[0].Id, 1);
    EXPECT_EQ(res.roleGroup, "超级管理员");
    EXPECT_EQ(res.postGroup, "");
    EXPECT_EQ(res.postIds, 0);
    EXPECT_EQ(res.roleIds, 0);

    // The identity object is still there, but an id of 0 counts as not signed in, and the
    // controller throws instead of returning an empty profile.
    ctx.User->Id = 0;
    EXPECT_THROW(apiController::member{}.Profile(ctx, {}), std::runtime_error);
}

TEST_F(OpenApi, MemberTestWritesItsLine) {
    // Drops what earlier tests logged, so the line found below must come from this call.
    logs_->str("");
    model::Context ctx = model::Context::Background();
    service::api::Member().Test(ctx);
    EXPECT_NE(logs_->str().find("apiService--WithMember--test..."), std::string::npos);
}

}  // namespace
}  // namespace apiopen_apiopen_test
