// The README's "First steps", run as written against a fresh install made the README way: the
// configuration that scripts/make-config writes (pointed at a scratch database and a Redis key
// prefix of this test's own), the server started from it as the last step of scripts/run starts
// it, and every `sh` block of the section run in one bash. Lines marked "(yours)" take this
// install's address and password; lines marked "(captcha)" are dropped and the two sign-ins go
// through helpers/sign_in.cpp (the server's captcha answer lives in the server's memory).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <thread>

#include "app/service/redisservice/pool.h"
#include "tests/support/env.h"
#include "tests/support/process.h"
#include "tests/support/schema.h"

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

// The `sh` blocks of the README section "First steps", the marked lines replaced.
std::string Steps(const std::map<std::string, std::string>& yours, std::string& fault) {
    std::string readme = testsupport::Slurp(fs::path(testsupport::SourceDir()) / "README.md");
    size_t start = readme.find("\n## First steps\n");
    if (start == std::string::npos) {
        fault = "no section \"First steps\" in README.md";
        return {};
    }
    size_t end = readme.find("\n## ", start + 1);
    std::istringstream in(readme.substr(start, end == std::string::npos ? std::string::npos : end - start));
    std::string line, out;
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
        } else {
            out += line + "\n";
        }
    }
    if (blocks == 0) fault = "no sh block in \"First steps\"";
    return out;
}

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
    std::string make = "TARVO_MYSQL_PORT=" + std::to_string(p.port) +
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

    std::string fault;
    std::string steps = Steps({{"TARVO", address}, {"PASSWORD", password[1].str()}}, fault);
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
    EXPECT_EQ(One(db, "SELECT COUNT(*) FROM mall_address"), "1");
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
