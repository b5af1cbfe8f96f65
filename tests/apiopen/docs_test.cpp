// The API document pages of /docs: a real server whose root holds no documents yet.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>

#include "app/controller/docController/doc.h"
#include "internal/http/server.h"
#include "tests/support/env.h"
#include "tests/support/http_client.h"
#include "tests/support/server.h"

namespace apiopen_docs_test {
namespace {

namespace fs = std::filesystem;

// The search resumes one character after each hit, so overlapping matches count too: "aa" is found
// twice in "aaa". The attribute texts passed here cannot overlap themselves, so the result is the
// number of tags that carry them.
size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

httptest::Reply Get(uint16_t port, const std::string& target) {
    httptest::Request r;
    r.target = target;
    return httptest::Send(port, r);
}

TEST(DocPages, OnePagePerDocument) {
    // The returned path is kept for its parent directory, which the test deletes at its end.
    std::string cfg = testsupport::WriteTestConfig("", testsupport::UniqueName("apidocs_") + ":");
    auto server = testsupport::StartServer("/nonexistent");
    auto port = static_cast<uint16_t>(server->Port());
    struct Case {
        // Without a language the document's name has no suffix; the table of languages further
        // down expects one such as ".en-US" before ".json".
        const char* path;
        const char* document;
    } cases[] = {{"/docs/admin", "/openapi/admin_api.json"},
                 {"/docs/mall", "/openapi/mall_api.json"},
                 {"/docs/open", "/openapi/open_api.json"}};
    for (const auto& c : cases) {
        httptest::Reply page = Get(port, c.path);
        ASSERT_EQ(page.status, 200) << c.path;
        EXPECT_EQ(page.Header("Content-Type"), "text/html; charset=utf-8");
        // rfind with position 0 can match at offset 0 or not at all, which makes it a prefix test
        // that does not search the rest of the page.
        EXPECT_EQ(page.body.rfind("<!DOCTYPE html>\n<html lang=\"zh-CN\">", 0), 0u) << page.body;
        EXPECT_EQ(page.body.find("\"code\""), std::string::npos) << "no envelope";
        EXPECT_NE(page.body.find(std::string("url: '") + c.document + "'"), std::string::npos) << page.body;
        for (const char* part :
             {"<meta charset=\"utf-8\" />", "<title>SwaggerUI</title>",
              "<meta name=\"description\" content=\"SwaggerUI\" />", "<div id=\"swagger-ui\"></div>",
              "dom_id: '#swagger-ui'", "SwaggerUIBundle.presets.apis", "layout: \"StandaloneLayout\""})
            EXPECT_NE(page.body.find(part), std::string::npos) << part;
        // One stylesheet and two scripts make three, and each needs both its hash and the
        // crossorigin attribute.
        EXPECT_EQ(Count(page.body, "integrity=\"sha384-"), 3u);
        EXPECT_EQ(Count(page.body, "crossorigin=\"anonymous\""), 3u);

        // Every file from the default base address: the copy the server serves itself.
        std::regex asset(R"((?:href|src)="([^"]+)\")");
        size_t files = 0;
        for (std::sregex_iterator it(page.body.begin(), page.body.end(), asset), end; it != end;
             ++it, ++files) {
            // Group 1 is the bare address, without the attribute's name and quotes.
            std::string url = (*it)[1];
            EXPECT_EQ(url.rfind("/swagger-ui/", 0), 0u) << url;
        }
        // Without this count a page with no matching address would pass, since the loop's check
        // would never run.
        EXPECT_EQ(files, 3u);

        // An unrelated parameter and an unknown language must leave the page byte for byte as it
        // was.
        httptest::Reply again = Get(port, std::string(c.path) + "?x=1&lang=xx-XX");
        EXPECT_EQ(again.status, 200);
        EXPECT_EQ(again.body, page.body) << c.path;
    }
    // The language: the query's "lang", else the request's locale.
    struct Lang {
        // The first three fields build the request, the last two are the expected result. Row two
        // shows the query winning over a cookie, row three over the header. In the last row de-DE
        // is not accepted, so the header's en-US decides instead of the default.
        std::string query, cookie, header, lang, document;
    } langs[] = {
        {"?lang=en-US", "", "", "en-US", "/openapi/mall_api.en-US.json"},
        {"?lang=fr-FR", "admin_locale=en-US", "", "fr-FR", "/openapi/mall_api.fr-FR.json"},
        {"?lang=zh-CN", "", "en-US", "zh-CN", "/openapi/mall_api.json"},
        {"", "vsf-locale=fr-FR", "", "fr-FR", "/openapi/mall_api.fr-FR.json"},
        {"?lang=de-DE", "", "en-US", "en-US", "/openapi/mall_api.en-US.json"},
    };
    for (const auto& l : langs) {
        httptest::Request r;
        r.target = "/docs/mall" + l.query;
        // An empty field sends no header at all, so the row tests an absent source and not an
        // empty one.
        if (!l.cookie.empty()) r.headers.emplace_back("Cookie", l.cookie);
        if (!l.header.empty()) r.headers.emplace_back("Admin-Locale", l.header);
        httptest::Reply page = httptest::Send(port, r);
        ASSERT_EQ(page.status, 200) << r.target;
        EXPECT_EQ(page.body.rfind("<!DOCTYPE html>\n<html lang=\"" + l.lang + "\">", 0), 0u) << r.target;
        EXPECT_NE(page.body.find("url: '" + l.document + "'"), std::string::npos) << r.target;
    }
    // The server goes first, so that it no longer runs when its configuration directory is
    // deleted.
    server.reset();
    fs::remove_all(fs::path(cfg).parent_path());
}

// Calls the page builder directly, so neither server nor configuration is needed. The quote inside
// the base address must come out as &quot;, or it would end the attribute early.
TEST(DocPages, BaseAddressIsTheSetting) {
    std::string page =
        docController::SwaggerPage("https://static.example/swagger\"x/", "/openapi/mall_api.json");
    // Address and hash are matched as one string, which ties each file to its own hash. The base's
    // final slash must not be doubled before the file name.
    EXPECT_NE(page.find("href=\"https://static.example/swagger&quot;x/swagger-ui.css\" integrity=\"" +
                        std::string(docController::kSwaggerUiCssSha384) + "\""),
              std::string::npos)
        << page;
    EXPECT_NE(page.find("src=\"https://static.example/swagger&quot;x/swagger-ui-bundle.js\" integrity=\"" +
                        std::string(docController::kSwaggerUiBundleJsSha384) + "\""),
              std::string::npos);
    EXPECT_NE(
        page.find(
            "src=\"https://static.example/swagger&quot;x/swagger-ui-standalone-preset.js\" integrity=\"" +
            std::string(docController::kSwaggerUiStandalonePresetJsSha384) + "\""),
        std::string::npos);
}

}  // namespace
}  // namespace apiopen_docs_test
