// HTML translation: the texts collected, chunked and sent through the JSON prompt, and the
// translations written back as text, never as markup.
#include "utility/html/html.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "app/logic/admin/translate/htmltext.h"
#include "app/service/admin/translate.h"
#include "tests/translate/translate_env.h"

namespace translatetest {
namespace {

using service::admin::TextTable;
namespace tr = logic::admin::translate;

// Calls the service directly and for shop kShop, so exceptions and the token usage reach the test,
// which an HTTP reply would hide.
service::admin::Translated Html(const std::string& doc) {
    model::Context ctx = model::Context::Background();
    return service::admin::Translate().TransHtml(ctx, kShop, "fr-FR", doc);
}

// The chunk JSON of every chat call since the test began.
std::vector<std::string> SentChunks(const std::vector<testsupport::HttpExchange>& calls, size_t from) {
    // Starting at from leaves out calls made before the test. What remains is the JSON table cut
    // out of each prompt, in the order of the calls.
    std::vector<std::string> out;
    for (size_t i = from; i < calls.size(); ++i)
        out.push_back(PromptText(Json::parse(calls[i].body)["messages"][0]["content"].get<std::string>()));
    return out;
}

// A text's number is its position in the document. The second Hello, number 1, equals number 0
// once trimmed and is not sent, so World keeps number 2. Its translation still replaces both
// places, and the blanks around it are gone.
TEST_F(Translate, RepeatedTextsAreSentOnceAndAllReplaced) {
    auto r = Html("<p>Hello</p><p> Hello </p><p>World</p>");
    EXPECT_EQ(r.Text, "<p>[fr]Hello</p><p>[fr]Hello</p><p>[fr]World</p>");
    EXPECT_EQ(SentChunks(Calls(), callsBefore_), (std::vector<std::string>{R"({"0":"Hello","2":"World"})"}));
    ASSERT_TRUE(r.Usage);
    EXPECT_EQ(r.Usage->TotalTokens, 1000);
}

// Title and style end up in the head and are lost, while comments and attributes in the body
// survive untranslated. An HTML parser drops the first newline after a pre tag, so it has to be
// written back for both newlines to appear in the output.
TEST_F(Translate, OnlyTheBodyIsRendered) {
    struct Case {
        const char* doc;
        const char* out;
    } cases[] = {
        {"<div>a<br>b</div>", "<div>[fr]a<br>[fr]b</div>"},
        {"<title>T</title><p>x</p>", "<p>[fr]x</p>"},
        {"<style>p{color:red}</style><p>x</p>", "<p>[fr]x</p>"},
        {"<!DOCTYPE html><html><head><title>T</title></head><body><p>x</p><!-- c --></body></html>",
         "<p>[fr]x</p><!-- c -->"},
        {"<p><img src=\"a.png\" alt=\"A &amp; B\">x</p>",
         "<p><img src=\"a.png\" alt=\"A &amp; B\">[fr]x</p>"},
        {"<a href=\"/s?a=1&amp;b=2\">go</a>", "<a href=\"/s?a=1&amp;b=2\">[fr]go</a>"},
        {"<pre>\n\n<b>x</b></pre>", "<pre>\n\n<b>[fr]x</b></pre>"},
        {"<svg viewBox=\"0 0 1 1\"><foreignObject><p>x</p></foreignObject></svg>",
         "<svg viewBox=\"0 0 1 1\"><foreignObject><p>[fr]x</p></foreignObject></svg>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.doc);
        EXPECT_EQ(Html(c.doc).Text, c.out);
    }
}

// The script comes back as it was, with a bare "<" that must not be escaped. A document of only
// script and style has no text to translate and gives an empty string.
TEST_F(Translate, ScriptsAreNeitherSentNorChanged) {
    auto r = Html("<p>x</p><script>if (a < b) alert('x')</script>");
    EXPECT_EQ(r.Text, "<p>[fr]x</p><script>if (a < b) alert('x')</script>");
    EXPECT_EQ(SentChunks(Calls(), callsBefore_), (std::vector<std::string>{R"({"0":"x"})"}));
    EXPECT_EQ(Html("<script>x</script><style>y</style>").Text, "");
}

TEST_F(Translate, EscapedTextTravelsEscapedAndComesBackOnce) {
    answer_ = [](const std::string& text) { return text; };  // the engine answers as sent
    auto r = Html("<p>Tom &amp; Jerry</p>");
    EXPECT_EQ(SentChunks(Calls(), callsBefore_),
              (std::vector<std::string>{R"({"0":"Tom \u0026amp; Jerry"})"}));
    EXPECT_EQ(r.Text, "<p>Tom &amp; Jerry</p>");
}

// The engine may answer with real tags or with escaped ones. Both are taken as text and escaped on
// output, so neither becomes an element of the page.
TEST_F(Translate, EngineMarkupStaysText) {
    answer_ = [](const std::string&) {
        return R"({"0":"<b>x</b>","1":"&lt;script&gt;alert(1)&lt;/script&gt;"})";
    };
    EXPECT_EQ(Html("<p>a</p><p>b</p>").Text,
              "<p>&lt;b&gt;x&lt;/b&gt;</p><p>&lt;script&gt;alert(1)&lt;/script&gt;</p>");
}

// What the process logs (to standard output) while f runs.
template <class F>
std::string Logged(F&& f) {
    // f must not throw: the capture would stay open, and gtest allows only one at a time. Callers
    // that expect an exception catch it inside f.
    testing::internal::CaptureStdout();
    f();
    return testing::internal::GetCapturedStdout();
}

// A text without a usable translation keeps its source while the others are replaced. In the first
// case number 0 is translated, number 1 is empty and number 2 is missing, so only "a" changes.
TEST_F(Translate, DroppedOrBrokenRepliesLeaveTheSourceAndAreLogged) {
    struct Case {
        const char* what;
        std::function<void()> arrange;
        const char* doc;
        const char* out;
        std::string logged;
        int64_t tokens;  // the failed chunk's tokens still count
    } cases[] = {
        {"a dropped member", [] { answer_ = [](const std::string&) { return R"({"0":"[fr]a","1":""})"; }; },
         "<p>a</p><p>b</p><p>c</p>", "<p>[fr]a</p><p>b</p><p>c</p>",
         R"(翻译后的words长度不一致 {"0":"a","1":"b","2":"c"} {"0":"[fr]a","1":""})", 1000},
        {"a reply that is no table", [] { answer_ = [](const std::string&) { return "Sorry, I cannot"; }; },
         "<p>d</p>", "<p>d</p>", "解析翻译后的words失败", 1000},
        // A refused or failed chunk is no error of the document.
        {"no balance", [] { SetMoney(kShop, "0"); }, "<p>e</p>", "<p>e</p>", "翻译失败 ", 0},
        {"an engine failure", [] { mode_ = "status"; }, "<p>f</p>", "<p>f</p>", "翻译失败 ", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The settings of one case would carry over into the next, so they are reset here, before
        // arrange changes them.
        answer_ = nullptr;
        mode_ = "ok";
        SetMoney(kShop, "100");
        c.arrange();
        service::admin::Translated r;
        const std::string logged = Logged([&] { r = Html(c.doc); });
        EXPECT_EQ(r.Text, c.out);
        // Usage is present even if no chunk succeeded. It counts 1000 tokens for a reply that
        // could not be used and 0 if the engine gave none.
        ASSERT_TRUE(r.Usage);
        EXPECT_EQ(r.Usage->TotalTokens, c.tokens);
        EXPECT_NE(logged.find(c.logged), std::string::npos) << logged;
    }
}

TEST_F(Translate, ADocumentWithoutBodyFailsAndIsLogged) {
    // A frameset document has no body to write the translations into.
    std::string error;
    // The exception is caught inside the lambda so that the capture is still closed.
    const std::string logged = Logged([&] {
        try {
            Html("<title>T</title><frameset><frame src=\"a.html\"></frameset>");
        } catch (const std::exception& e) {
            error = e.what();
        }
    });
    EXPECT_EQ(error, "the document has no body");
    EXPECT_NE(logged.find("Json2Html error:the document has no body"), std::string::npos) << logged;
}

// Differs from a failed chunk: there is no usage at all, and the result is empty rather than the
// source.
TEST_F(Translate, ADocumentWithoutTextSendsNothing) {
    auto r = Html("<p><img src=\"a.png\"></p>");
    EXPECT_EQ(r.Text, "");
    EXPECT_FALSE(r.Usage);
    EXPECT_EQ(CallCount(), 0u);
}

// A chunk holds up to 1024 bytes. 512 + 512 just fits and one more byte opens a new chunk, while
// 600 + 500 is already too much. A single text of 1100 is not cut but travels alone.
TEST(HtmlText, Chunks) {
    auto texts = [](std::vector<size_t> sizes) {
        TextTable t;
        for (size_t i = 0; i < sizes.size(); ++i) t[static_cast<int64_t>(i)] = std::string(sizes[i], 'a' + i);
        return t;
    };
    auto sizes = [](const std::vector<TextTable>& chunks) {
        std::vector<std::vector<size_t>> out;
        for (const auto& c : chunks) {
            out.emplace_back();
            for (const auto& [n, t] : c) out.back().push_back(t.size());
        }
        return out;
    };
    using V = std::vector<std::vector<size_t>>;
    EXPECT_EQ(sizes(tr::Chunks(texts({600, 500, 1100}))), (V{{600}, {500}, {1100}}));
    EXPECT_EQ(sizes(tr::Chunks(texts({1100, 10}))), (V{{1100}, {10}}));
    EXPECT_EQ(sizes(tr::Chunks(texts({512, 512, 1}))), (V{{512, 512}, {1}}));
    EXPECT_TRUE(tr::Chunks({}).empty());
}

TEST(HtmlText, TrimEscapeAndJson) {
    // The no-break space and the ideographic space count as blanks here, along with the ASCII
    // ones.
    EXPECT_EQ(tr::TrimSpace("\xC2\xA0 \t Hi there\xE3\x80\x80\n"), "Hi there");
    EXPECT_EQ(tr::TrimSpace("\xE2\x80\x8B"
                            "x"),
              "\xE2\x80\x8B"
              "x");  // a zero-width space is no blank
    EXPECT_EQ(tr::EscapeText("a&b'c<d>e\"f\rg"), "a&amp;b&#39;c&lt;d&gt;e&#34;f&#13;g");
    std::string json;
    tr::WriteJsonString(json, "<a href=\"x\">&\\\n\x01\xE2\x80\xA8\xFF</a>");
    EXPECT_EQ(json, R"("\u003ca href=\"x\"\u003e\u0026\\\n\u0001\u2028\ufffd\u003c/a\u003e")");
    // Numbers are written as string keys and may have gaps. Letters beyond ASCII stay as they are.
    EXPECT_EQ(tr::ChunkJson({{0, "Hello"}, {2, "Wörld"}}), R"({"0":"Hello","2":"Wörld"})");
}

// Only one level of escaping is removed, so &amp;amp; gives &amp;. Tags in the input are plain
// characters, even a closing textarea, and a leading newline is kept.
TEST(HtmlText, UnescapeDecodesOnceAndKeepsMarkupText) {
    EXPECT_EQ(html::UnescapeText("Tom &amp;amp; Jerry"), "Tom &amp; Jerry");
    EXPECT_EQ(html::UnescapeText("&lt;b&gt; &#39;x&#39; &eacute; </textarea><b>"),
              "<b> 'x' é </textarea><b>");
    EXPECT_EQ(html::UnescapeText("\nline"), "\nline");
    EXPECT_EQ(html::UnescapeText("plain <i>"), "plain <i>");
}

}  // namespace
}  // namespace translatetest
