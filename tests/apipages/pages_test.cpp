// The API document in the reader's language and the pages that show it, served by a real server
// whose root holds the Swagger UI copy of scripts/setup, opened in a headless Chromium that can
// reach nothing but loopback.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <set>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "app/service/redisservice/pool.h"
#include "app/model/context.h"
#include "boot/apidoc.h"
#include "boot/server.h"
#include "db/database.h"
#include "internal/inject.h"
#include "internal/http/server.h"
#include "internal/openapi/translate.h"
#include "tests/support/env.h"
#include "tests/support/http_client.h"
#include "tests/support/process.h"
#include "tests/support/schema.h"
#include "utility/cfgutil/cfgutil.h"

namespace apipages_test {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

// The first Chinese, Japanese or full-width character of a UTF-8 text, as its offset; npos when
// there is none.
size_t FirstCjk(const std::string& s) {
    for (size_t i = 0; i < s.size();) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        size_t n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        uint32_t cp = n == 1 ? c : c & (0xFF >> (n + 1));
        for (size_t k = 1; k < n && i + k < s.size(); ++k) cp = (cp << 6) | (s[i + k] & 0x3F);
        if ((cp >= 0x3000 && cp <= 0x303F) || (cp >= 0x3400 && cp <= 0x9FFF) || (cp >= 0xF900 && cp <= 0xFAFF) ||
            (cp >= 0xFF00 && cp <= 0xFFEF) || (cp >= 0x20000 && cp <= 0x2FFFF))
            return i;
        i += n;
    }
    return std::string::npos;
}

// Every distinct string of the document (keys and values) that holds such a character, one a line;
// empty when there is none. Values the server itself applies or takes (a field's "default", the
// members of an "enum") are data, not texts, and stay as written in every language.
std::string CjkTexts(const Json& j) {
    std::set<std::string> found;
    std::function<void(const Json&)> walk = [&](const Json& n) {
        if (n.is_string()) {
            const auto& s = n.get_ref<const std::string&>();
            if (FirstCjk(s) != std::string::npos) found.insert(s);
        } else if (n.is_object()) {
            for (auto& [k, v] : n.items()) {
                if (FirstCjk(k) != std::string::npos) found.insert(k);
                if ((k == "default" || k == "enum") && !v.is_object()) continue;
                walk(v);
            }
        } else if (n.is_array()) {
            for (const auto& e : n) walk(e);
        }
    };
    walk(j);
    std::string out;
    for (const auto& s : found) out += s + "\n";
    return out;
}

// One server for the binary, its root holding the installed Swagger UI and the divided documents.
class ApiPages : public testing::Test {
protected:
    static void SetUpTestSuite() {
        const testsupport::ScratchDb& db = testsupport::SchemaDb();
        prefix_ = testsupport::UniqueName("apipages_") + ":";
        cfg_ = testsupport::WriteTestConfig(db.Name(), prefix_, "", "  openapiPath: \"/api.json\"\n");
        db::DB().Reload();
        internal::RegisterServices();
        root_ = fs::path(cfg_).parent_path() / "public";
        fs::create_directories(root_ / "swagger-ui");
        fs::path ui = fs::path(testsupport::SourceDir()) / "resource" / "public" / "swagger-ui";
        for (const char* f : {"swagger-ui.css", "swagger-ui-bundle.js", "swagger-ui-standalone-preset.js"}) {
            std::error_code ec;
            fs::copy_file(ui / f, root_ / "swagger-ui" / f, ec);
            if (ec) uiMissing_ += std::string(f) + " (" + ec.message() + ") ";
        }
        // As the server runs it: the static files of the root served too.
        http::ServerOptions opts;
        opts.address = "127.0.0.1:0";
        opts.ioThreads = 1;
        opts.workerThreads = 4;
        opts.serverRoot = root_.string();
        server_ = std::make_unique<http::Server>(opts);
        static model::Context mountCtx = model::Context::Background();
        boot::Mount(mountCtx, server_->Routes(), root_.string());
        server_->Start();
        port_ = static_cast<uint16_t>(server_->Port());
        boot::WriteDividedDocs(server_->Routes());
    }
    static void TearDownTestSuite() {
        server_.reset();
        for (const auto& e : redisservice::DefaultPool()->Command("KEYS", prefix_ + "*").elements)
            redisservice::DefaultPool()->Command("DEL", e.str);
        fs::remove_all(fs::path(cfg_).parent_path());
    }
    static httptest::Reply Get(const std::string& target, const std::string& locale = "") {
        httptest::Request r;
        r.target = target;
        if (!locale.empty()) r.headers.emplace_back("Admin-Locale", locale);
        return httptest::Send(port_, r);
    }

    static inline std::string cfg_, prefix_, uiMissing_;
    static inline fs::path root_;
    static inline std::unique_ptr<http::Server> server_;
    static inline uint16_t port_ = 0;
};

TEST_F(ApiPages, EnglishAndFrenchDocumentsHoldNoChineseAndChineseStaysAsWritten) {
    httptest::Reply zh = Get("/api.json");
    ASSERT_EQ(zh.status, 200);
    ASSERT_NE(FirstCjk(zh.body), std::string::npos) << "the document's own texts are Chinese";
    EXPECT_EQ(Get("/api.json?lang=zh-CN", "en-US").body, zh.body);
    EXPECT_EQ(openapi::TranslateDocument(zh.body, "zh-CN"), zh.body);
    Json zhDoc = Json::parse(zh.body);
    for (const char* lang : {"en-US", "fr-FR"}) {
        SCOPED_TRACE(lang);
        httptest::Reply t = Get(std::string("/api.json?lang=") + lang);
        ASSERT_EQ(t.status, 200);
        // Only texts change: every path, operation and schema is the same.
        Json doc = Json::parse(t.body);
        EXPECT_EQ(CjkTexts(doc), "") << "texts left untranslated";
        EXPECT_EQ(doc["paths"].size(), zhDoc["paths"].size());
        EXPECT_EQ(doc["components"]["schemas"].size(), zhDoc["components"]["schemas"].size());
        for (auto& [path, item] : zhDoc["paths"].items())
            for (auto& [method, op] : item.items()) {
                if (!op.is_object()) continue;
                ASSERT_TRUE(doc["paths"][path].contains(method)) << path << " " << method;
                EXPECT_EQ(doc["paths"][path][method].value("operationId", ""), op.value("operationId", ""));
            }
        // The locale of the request chooses too.
        EXPECT_EQ(Get("/api.json", lang).body, t.body);
        // The divided documents of the pages, one file per language.
        for (const char* file : {"admin_api", "mall_api", "open_api"}) {
            std::ifstream in(root_ / "openapi" / (std::string(file) + "." + lang + ".json"), std::ios::binary);
            ASSERT_TRUE(in) << file;
            std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            EXPECT_EQ(CjkTexts(Json::parse(text)), "") << file;
        }
    }
    // A setter is summarised as one.
    Json en = Json::parse(Get("/api.json?lang=en-US").body);
    std::string set = en["paths"]["/admin/config/sys/set"]["post"].value("summary", "");
    EXPECT_EQ(set, "set the value of the given system-level setting");
}

// Runs chromium on a page with no way out but loopback (every other host resolves to nothing and
// any proxy use fails); answers the exit status and standard output.
std::pair<int, std::string> Chromium(const std::vector<std::string>& args, const fs::path& profile) {
    std::string cmd = "timeout 120 chromium --headless=new --no-sandbox --disable-gpu --disable-dev-shm-usage "
                      "--no-first-run --disable-extensions --disable-background-networking --disable-sync "
                      "--disable-component-update --proxy-server=http://127.0.0.1:9 "
                      "--host-resolver-rules='MAP * ~NOTFOUND, EXCLUDE 127.0.0.1' "
                      "--virtual-time-budget=30000 --user-data-dir=" +
                      profile.string();
    for (const auto& a : args) cmd += " " + a;
    cmd += " 2>/dev/null";
    std::string out;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return {-1, ""};
    char buf[65536];
    while (size_t n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
    int st = pclose(p);
    return {WIFEXITED(st) ? WEXITSTATUS(st) : -1, out};
}

size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

TEST_F(ApiPages, EachPageListsItsOperationsInABrowserWithoutOutsideAccess) {
    // The browser's work is the same whatever the server was built with, and most of this test's
    // time: the run against the instrumented build (scripts/test --sanitize) leaves it to the
    // ordinary run, which serves the same files and document.
    if (std::getenv("TARVO_TEST_SANITIZED")) GTEST_SKIP() << "the browser's part runs in the ordinary build's run";
    ASSERT_TRUE(uiMissing_.empty()) << "Swagger UI is not installed (scripts/setup): " << uiMissing_;
    // The server serves the copy itself.
    for (const char* f : {"swagger-ui.css", "swagger-ui-bundle.js", "swagger-ui-standalone-preset.js"}) {
        httptest::Reply r = Get(std::string("/swagger-ui/") + f);
        EXPECT_EQ(r.status, 200) << f;
        EXPECT_EQ(r.body.size(), fs::file_size(root_ / "swagger-ui" / f)) << f << " " << r.Header("Content-Type");
    }
    // The screenshots stay beside the test binary as the run's artefacts.
    fs::path artefacts = fs::path(testsupport::TarvoBinary()).parent_path() / "artefacts";
    fs::create_directories(artefacts);
    struct Page {
        std::string target, shot, path, text;
    } pages[] = {
        {"/docs/admin?lang=en-US", "api-page-admin-en-US.png", "/admin/config/sys/set",
         "set the value of the given system-level setting"},
        {"/docs/mall", "api-page-mall-zh-CN.png", "/mall/good/list", ""},
        {"/docs/open?lang=fr-FR", "api-page-open-fr-FR.png", "/api/", ""},
    };
    std::vector<std::future<std::pair<int, std::string>>> doms, shots;
    for (size_t i = 0; i < std::size(pages); ++i) {
        std::string url = "http://127.0.0.1:" + std::to_string(port_) + pages[i].target;
        fs::path dom = fs::path(cfg_).parent_path() / ("chromium-dom-" + std::to_string(i));
        fs::path shot = fs::path(cfg_).parent_path() / ("chromium-shot-" + std::to_string(i));
        doms.push_back(std::async(std::launch::async, Chromium, std::vector<std::string>{"--dump-dom", "'" + url + "'"}, dom));
        fs::remove(artefacts / pages[i].shot);
        shots.push_back(std::async(std::launch::async, Chromium,
                                   std::vector<std::string>{"--window-size=1280,1600",
                                                            "--screenshot=" + (artefacts / pages[i].shot).string(),
                                                            "'" + url + "'"},
                                   shot));
    }
    for (size_t i = 0; i < std::size(pages); ++i) {
        SCOPED_TRACE(pages[i].target);
        auto [status, dom] = doms[i].get();
        ASSERT_EQ(status, 0) << "chromium could not run (scripts/setup --tests installs it)";
        // Swagger UI drew the document: one block per operation, with its path.
        EXPECT_GE(Count(dom, "class=\"opblock-summary-path\""), 1u) << dom.substr(0, 2000);
        EXPECT_NE(dom.find("data-path=\"" + pages[i].path), std::string::npos) << dom.substr(0, 2000);
        EXPECT_EQ(dom.find("Failed to load API definition"), std::string::npos);
        if (!pages[i].text.empty()) {
            EXPECT_NE(dom.find(">" + pages[i].text + "<"), std::string::npos) << pages[i].text;
        }
        auto [shotStatus, shotOut] = shots[i].get();
        EXPECT_EQ(shotStatus, 0) << shotOut;
        std::error_code ec;
        EXPECT_GT(fs::file_size(artefacts / pages[i].shot, ec), 10000u) << pages[i].shot;
    }
}

}  // namespace
}  // namespace apipages_test
