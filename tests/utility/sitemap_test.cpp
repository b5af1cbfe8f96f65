// The sitemap writer: escaping, URL normalisation and the document limits.
#include "utility/sitemap/sitemap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>

namespace utility_sitemap_test {
namespace {

TEST(Sitemap, EscapesTextAndUrls) {
    struct {
        const char* in;
        const char* xml;
        const char* url;
        const char* path;
    } cases[] = {
        {"a&b<c>\"d'", "a&amp;b&lt;c&gt;&quot;d&apos;", "a&b%3Cc%3E%22d'", "a&b%3Cc%3E%22d'"},
        {"blue shirt", "blue shirt", "blue%20shirt", "blue%20shirt"},
        {"中文", "中文", "%E4%B8%AD%E6%96%87", "%E4%B8%AD%E6%96%87"},
        {"tab\tbell\x01", "tab\tbell", "tab%09bell%01", "tab%09bell%01"},
        // existing escapes stay; a "%" that starts none is encoded
        {"%41%e4 100% %G1", "%41%e4 100% %G1", "%41%e4%20100%25%20%25G1", "%41%e4%20100%25%20%25G1"},
        // a URL keeps its delimiters; path text cannot start a query or a fragment
        {"https://h.example:8/a/b?x=1&y=[2]#f", "https://h.example:8/a/b?x=1&amp;y=[2]#f",
         "https://h.example:8/a/b?x=1&y=[2]#f", "https://h.example:8/a/b%3Fx=1&y=[2]%23f"},
        {"\\^`{|}", "\\^`{|}", "%5C%5E%60%7B%7C%7D", "%5C%5E%60%7B%7C%7D"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(sitemap::EscapeXml(c.in), c.xml) << c.in;
        EXPECT_EQ(sitemap::NormalizeUrl(c.in), c.url) << c.in;
        EXPECT_EQ(sitemap::EscapePath(c.in), c.path) << c.in;
        EXPECT_EQ(sitemap::NormalizeUrl(sitemap::NormalizeUrl(c.in)), c.url) << c.in;  // idempotent
    }
}

TEST(Sitemap, DocumentOnOneLineWithinItsLimits) {
    const std::string head = sitemap::UrlSet().Finish();
    ASSERT_EQ(head.substr(0, 47), "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <urlset ");
    EXPECT_EQ(head.find('\n'), std::string::npos);
    EXPECT_EQ(head.substr(head.size() - 12), "\" ></urlset>");

    sitemap::Entry page{"https://a.example/p/1/x y", "2026-01-02T03:04:05Z", "weekly", "0.5",
                        sitemap::Image{"https://i.example/a b.png", "T & <t>"}};
    const std::string one =
        "<url><loc>https://a.example/p/1/x%20y</loc><lastmod>2026-01-02T03:04:05Z</lastmod>"
        "<changefreq>weekly</changefreq><priority>0.5</priority><image:image>"
        "<image:loc>https://i.example/a%20b.png</image:loc><image:title>T &amp; &lt;t&gt;</image:title>"
        "</image:image></url>";
    const std::string body = head.substr(0, head.size() - 9);  // without "</urlset>"

    // Two addresses at most: the third is refused and the set is cut.
    sitemap::UrlSet two(2);
    EXPECT_TRUE(two.Add(page));
    EXPECT_TRUE(two.Add(page));
    EXPECT_FALSE(two.Cut());
    EXPECT_FALSE(two.Add(page));
    EXPECT_TRUE(two.Cut());
    EXPECT_EQ(two.Count(), 2u);
    EXPECT_EQ(two.Finish(), body + one + one + "</urlset>");

    // A byte limit that leaves room for exactly one entry.
    sitemap::UrlSet small(10, head.size() + one.size());
    EXPECT_TRUE(small.Add(page));
    EXPECT_FALSE(small.Add(page));
    EXPECT_EQ(small.Count(), 1u);
    EXPECT_EQ(small.Finish(), body + one + "</urlset>");
}

// A document given to a sink in pieces is the held document, its byte limit counted over the
// pieces already given; no piece holds much more than kPieceBytes.
TEST(Sitemap, PiecesToASinkMakeTheSameDocument) {
    sitemap::Entry page{"https://a.example/p/1/x", "2026-01-02T03:04:05Z", "weekly", "0.5",
                        sitemap::Image{"https://i.example/a.png", "T"}};
    const size_t limit = 5 * sitemap::UrlSet::kPieceBytes + 123;  // cuts after four pieces went out
    sitemap::UrlSet held(100000, limit);
    std::string given;
    size_t pieces = 0, largest = 0;
    sitemap::UrlSet streamed(
        [&](std::string_view piece) {
            given.append(piece);
            ++pieces;
            largest = std::max(largest, piece.size());
        },
        100000, limit);
    while (held.Add(page)) EXPECT_TRUE(streamed.Add(page));
    EXPECT_FALSE(streamed.Add(page));
    EXPECT_TRUE(streamed.Cut());
    EXPECT_EQ(streamed.Count(), held.Count());
    EXPECT_EQ(streamed.Bytes(), held.Bytes());
    EXPECT_EQ(streamed.Finish(), "");
    std::string whole = held.Finish();
    EXPECT_LE(whole.size(), limit);
    EXPECT_EQ(given, whole);
    EXPECT_GE(pieces, 5u);
    EXPECT_LT(largest, sitemap::UrlSet::kPieceBytes + 512);
}

}  // namespace
}  // namespace utility_sitemap_test
