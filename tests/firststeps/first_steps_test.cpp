// The walk-through of docs/selling.md ("First steps" and "Selling"), run as written against a
// fresh install made the README way: the configuration that scripts/make-config writes (pointed
// at a scratch database and a Redis key prefix of this test's own), the server started from it
// as the last step of scripts/run starts it, and every `sh` block of both sections run in one bash. Lines marked
// "(yours)" take this install's address and password and the fake gateway's address and
// secret; lines marked "(captcha)" are dropped and the two sign-ins go through
// helpers/sign_in.cpp (the server's captcha answer lives in the server's memory); lines marked
// "(gateway)" read the last payment the fake gateway was sent.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/service/redisservice/pool.h"
#include "tests/support/env.h"
#include "tests/support/fake_http.h"
#include "tests/support/process.h"
#include "tests/support/schema.h"

namespace firststeps_first_steps_test {
namespace {

namespace fs = std::filesystem;
using testsupport::QueryText;

std::string One(const testsupport::ScratchDb& db, const std::string& sql) {
    auto rows = QueryText(db, sql);
    return rows.empty() || rows[0].empty() || !rows[0][0] ? "" : *rows[0][0];
}

// Replaces the first `from` after `anchor` (with `toLineEnd`, from there to the end of its
// line); false when either is missing.
bool ReplaceAfter(std::string& text, const std::string& anchor, const std::string& from,
                  const std::string& to, bool toLineEnd = false) {
    size_t at = text.find(anchor);
    if (at == std::string::npos) return false;
    size_t pos = text.find(from, at);
    if (pos == std::string::npos) return false;
    text.replace(pos, toLineEnd ? text.find('\n', pos) - pos : from.size(), to);
    return true;
}

bool ReplaceLineAfter(std::string& text, const std::string& anchor, const std::string& prefix,
                      const std::string& line) {
    return ReplaceAfter(text, anchor, prefix, line, true);
}

std::string SingleQuoted(const std::string& s) {
    std::string out = "'";
    for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// The `sh` blocks of the sections "First steps" and "Selling" of docs/selling.md, the marked lines
// replaced.
std::string Steps(const std::map<std::string, std::string>& yours, std::string& fault) {
    std::string readme = testsupport::Slurp(fs::path(testsupport::SourceDir()) / "docs" / "selling.md");
    std::string out;
    for (const char* title : {"First steps", "Selling"}) {
        size_t start = readme.find("\n## " + std::string(title) + "\n");
        if (start == std::string::npos) {
            fault = std::string("no section \"") + title + "\" in docs/selling.md";
            return {};
        }
        size_t end = readme.find("\n## ", start + 1);
        std::istringstream in(readme.substr(start, end == std::string::npos ? std::string::npos : end - start));
        std::string line;
        bool block = false;
        size_t blocks = 0;
        while (std::getline(in, line)) {
            if (!block) {
                block = line == "```sh";
                blocks += block;
                continue;
            }
            if (line == "```") {
                block = false;
                continue;
            }
            if (line.find("# (yours)") != std::string::npos) {
                std::string name = line.substr(0, line.find('='));
                auto it = yours.find(name);
                if (it == yours.end()) {
                    fault = "no value of the test's own for: " + line;
                    return {};
                }
                out += name + "=" + SingleQuoted(it->second) + "\n";
            } else if (line.find("# (captcha)") != std::string::npos) {
                out += "CID=first-steps CODE=first-steps\n";
            } else if (line.find("# (gateway)") != std::string::npos) {
                // What the fake gateway was sent with the last payment.
                out += "PAID=$(command curl -s \"$GATEWAY/fake/last-payment\")\n"
                       "SUB=$(jq -er '.sub_orders[0].sub_order_no' <<<\"$PAID\") "
                       "ATTACH=$(jq -er '.attach' <<<\"$PAID\")\n";
            } else {
                out += line + "\n";
            }
        }
        if (blocks == 0) {
            fault = std::string("no sh block in \"") + title + "\"";
            return {};
        }
    }
    return out;
}

// The payment gateway of the "Selling" steps: a token for the application's credentials, a
// payment answered with a QR code's text, one pay way, every refund taken; GET
// /fake/last-payment shows the last payment request.
class FakeGateway {
public:
    static constexpr const char* kAppId = "shop-app";

    explicit FakeGateway(std::string secret)
        : secret_(std::move(secret)),
          server_([this](const testsupport::HttpExchange& r) { return Answer(r); }, false) {}
    std::string BaseUrl() const { return server_.BaseUrl(); }
    const std::string& Secret() const { return secret_; }
    std::vector<testsupport::HttpExchange> Requests() const { return server_.Requests(); }

private:
    testsupport::HttpReply Answer(const testsupport::HttpExchange& r) {
        auto ok = [](const nlohmann::json& data) {
            return testsupport::HttpReply{200, nlohmann::json{{"code", 0}, {"msg", ""}, {"data", data}}.dump()};
        };
        auto refuse = [](const char* why) {
            return testsupport::HttpReply{200, nlohmann::json{{"code", 1}, {"msg", why}}.dump()};
        };
        std::lock_guard lock(mu_);
        if (r.method == "GET" && r.target == "/fake/last-payment") return {200, lastPayment_};
        if (r.target == "/v1/open/merchant/authorize") {
            auto j = nlohmann::json::parse(r.body, nullptr, false);
            if (!j.is_object() || j.value("app_id", "") != kAppId || j.value("app_secret", "") != secret_)
                return refuse("bad application credentials");
            return ok({{"token_type", "Bearer"}, {"access_token", "fake-token"}, {"authorized_time", "now"}});
        }
        if (r.Header("Authorization") != "Bearer fake-token") return refuse("not authorised");
        if (r.target == "/v1/api/payway/get")
            return ok({{"list", {{{"pay_way_id", 1}, {"logo", "https://gateway.test/qr.png"}, {"description", "QR"}}}},
                       {"total", 1}});
        if (r.target == "/v1/api/order/payment") {
            lastPayment_ = r.body;
            return ok({{"native", {{"qr_code_summary", "fake://pay/qr"}}}});
        }
        if (r.target == "/v1/api/order/refund") return ok({{"order_status", "REFUNDING"}, {"create_time", "now"}});
        return {404, "{}"};
    }

    std::string secret_;
    std::mutex mu_;
    std::string lastPayment_ = "{}";
    testsupport::FakeHttpServer server_;
};

// The sign-in requests go to the helper, every other request to curl itself.
constexpr const char* kPreamble = R"(set -euo pipefail
trap 'echo "first steps: line $LINENO failed: $BASH_COMMAND" >&2' ERR
curl() {
  local url="" body="" prev="" a
  for a in "$@"; do
    case "$prev" in -d|--data|--data-raw) body="$a" ;; esac
    case "$a" in http://*|https://*) url="$a" ;; esac
    prev="$a"
  done
  case "$url" in
    */admin/login/sign|*/mall/member/login) "$FIRST_STEPS_SIGN_IN" "$url" "$body"; return ;;
  esac
  command curl "$@"
}
)";

TEST(FirstSteps, TheReadmeCommandsPassOnAFreshInstall) {
    testsupport::ScratchDb db;  // empty: the server installs it
    std::string prefix = testsupport::UniqueName("first_") + ":";
    testsupport::TarvoDir dir(db.Name(), prefix);
    fs::path cfg = dir.Path() / "config" / "config.yaml";
    testsupport::DbParams p = testsupport::TestDbParams();
    // The default listen address, whatever port the environment asks of scripts/run.
    std::string make = "TARVO_HTTP_PORT=8000 TARVO_MYSQL_PORT=" + std::to_string(p.port) +
                       " TARVO_REDIS_PORT=" + std::to_string(testsupport::TestRedisPort()) + " '" +
                       testsupport::SourceDir() + "/scripts/make-config' '" + cfg.string() + "'";
    ASSERT_EQ(std::system(make.c_str()), 0) << make;
    std::string text = testsupport::Slurp(cfg);
    EXPECT_NE(text.find("  mainDomain: \"localhost\""), std::string::npos);
    EXPECT_NE(text.find("  runWithMain: true"), std::string::npos);
    ASSERT_TRUE(ReplaceAfter(text, "\n  address: ", "\"127.0.0.1:8000\"", "\"127.0.0.1:0\""));
    ASSERT_TRUE(ReplaceLineAfter(text, "\ndatabase:", "    name: ", "    name: \"" + db.Name() + "\""));
    ASSERT_TRUE(ReplaceLineAfter(text, "\ndatabase:", "    pass: ", "    pass: \"" + p.pass + "\""));
    ASSERT_TRUE(ReplaceAfter(text, "\nredis:", "    db: 0\n", "    db: 0\n    prefix: \"" + prefix + "\"\n"));
    std::ofstream(cfg, std::ios::trunc) << text;
    fs::create_directories(dir.Path() / "build");
    fs::create_symlink(testsupport::TarvoBinary(), dir.Path() / "build" / "tarvo");

    int pid = dir.Start("");
    std::string out;
    std::smatch port, password;
    for (int i = 0; i < 1200; ++i) {
        out = dir.StartedOutput();
        if (std::regex_search(out, port, std::regex("http server started on port ([0-9]+)"))) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    struct Stop {
        const testsupport::TarvoDir& dir;
        int pid;
        std::string prefix;
        ~Stop() {
            dir.Stop(pid);
            // The queue's streams live in the queue's Redis database.
            try {
                redisservice::Options o;
                o.port = testsupport::TestRedisPort();
                o.db = 1;
                o.poolSize = 1;
                redisservice::Pool pool(o);
                for (const auto& k : pool.Command("KEYS", prefix + "*").elements) pool.Command("DEL", k.str);
            } catch (const std::exception&) {
            }
        }
    } stop{dir, pid, prefix};
    ASSERT_FALSE(port.empty()) << out << testsupport::Slurp(dir.Path() / "started.err");
    ASSERT_TRUE(std::regex_search(out, password, std::regex("password: ([0-9A-Za-z]{8})\n"))) << out;
    std::string address = "http://127.0.0.1:" + port[1].str();
    // `tarvo after` reads the document back from server.domain.
    text = testsupport::Slurp(cfg);
    ASSERT_TRUE(ReplaceLineAfter(text, "\nserver:", "  domain: ", "  domain: \"" + address + "\""));
    std::ofstream(cfg, std::ios::trunc) << text;

    FakeGateway gateway("first-steps-gateway-secret");
    std::string fault;
    std::string steps = Steps({{"TARVO", address},
                               {"PASSWORD", password[1].str()},
                               {"GATEWAY", gateway.BaseUrl()},
                               {"APP_SECRET", gateway.Secret()}},
                              fault);
    ASSERT_TRUE(fault.empty()) << fault;
    std::ofstream(dir.Path() / "first_steps.sh") << kPreamble << steps;
    fs::path helper = fs::read_symlink("/proc/self/exe").parent_path() / "first_steps_sign_in";
    std::string run = "cd '" + dir.Path().string() + "' && FIRST_STEPS_SIGN_IN='" + helper.string() +
                      "' timeout 300 bash first_steps.sh >steps.out 2>steps.err";
    int status = std::system(run.c_str());
    ASSERT_EQ(status, 0) << "--- stdout\n"
                         << testsupport::Slurp(dir.Path() / "steps.out") << "\n--- stderr\n"
                         << testsupport::Slurp(dir.Path() / "steps.err") << "\n--- server\n"
                         << testsupport::Slurp(dir.Path() / "started.err");

    // Both first shops were made by the shop service: default view, main domain, warehouse.
    for (const char* user : {"quillon", "shop1"}) {
        std::string shop =
            One(db, std::string("SELECT s.shop_id FROM mall_shops s JOIN admin_member m ON m.id = "
                                "s.user_id WHERE m.username = '") +
                        user + "'");
        ASSERT_FALSE(shop.empty()) << user;
        EXPECT_EQ(One(db, "SELECT COUNT(*) FROM mall_shop_view WHERE is_default = 1 AND shop_id = " + shop),
                  "1");
        EXPECT_EQ(One(db, "SELECT domain FROM mall_shop_domain WHERE is_main = 1 AND shop_id = " + shop),
                  "store" + shop + ".localhost");
        EXPECT_EQ(One(db, "SELECT COUNT(*) FROM mall_warehouse WHERE shop_id = " + shop), "1");
    }
    EXPECT_EQ(One(db, "SELECT COUNT(*) FROM mall_skus"), "2");
    EXPECT_EQ(One(db, "SELECT COUNT(*) FROM mall_favs"), "1");
    EXPECT_EQ(One(db, "SELECT COUNT(*) FROM mall_address"), "2");
    // The UK shopper's postcode as she typed it, in her address, her order and its billing address.
    EXPECT_EQ(One(db, "SELECT CONCAT_WS('|', a.zip_code, o.zip_code, b.zip_code) FROM mall_address a JOIN mall_order o "
                      "ON o.country = a.country JOIN mall_billing_address b ON b.order_id = o.order_id WHERE a.country = 'GB'"),
              "NW1 6XE|NW1 6XE|NW1 6XE");
    // The sale and the refund as the records and the fake gateway saw them: the first order
    // shipped, the second refunded with its after-sale finished and its two shirts back on the
    // SKU, the gateway's UTC+8 times stored in UTC; the UK shopper's order waits for payment.
    EXPECT_EQ(One(db, "SELECT GROUP_CONCAT(status ORDER BY id) FROM mall_order"),
              "ORDER_WAIT_RECEIPT,ORDER_REFUNDED,ORDER_WAIT_PAYMENT");
    EXPECT_EQ(One(db, "SELECT GROUP_CONCAT(status ORDER BY id) FROM mall_prepay"), "COMPLETED,COMPLETED,PREPAID");
    EXPECT_EQ(One(db, "SELECT status FROM mall_after_sales"), "finished");
    EXPECT_EQ(One(db, "SELECT stock_num FROM mall_skus WHERE sku_id = (SELECT MIN(sku_id) FROM mall_order_items)"),
              "8");
    EXPECT_EQ(One(db, "SELECT MAX(ABS(TIMESTAMPDIFF(MINUTE, paid_time, create_time))) < 10 FROM mall_order"), "1");
    size_t payments = 0, refunds = 0;
    for (const auto& r : gateway.Requests()) {
        payments += r.target == "/v1/api/order/payment";
        if (r.target != "/v1/api/order/refund") continue;
        ++refunds;
        EXPECT_EQ(nlohmann::json::parse(r.body).value("refund_no", ""), One(db, "SELECT after_sale_id FROM mall_after_sales"));
    }
    EXPECT_EQ(payments, 2u);
    EXPECT_EQ(refunds, 1u);
    // The server consumes the request-log queue itself.
    std::string logged;
    for (int i = 0; i < 100 && logged.empty(); ++i) {
        logged = One(db, "SELECT COUNT(*) FROM sys_log WHERE url LIKE '%/mall/fav/add%'");
        if (logged == "0") logged.clear();
        if (logged.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_EQ(logged, "1");
}

}  // namespace
}  // namespace firststeps_first_steps_test
