/*
 * Tables of inputs and expected answers for the string helpers: host names, public addresses, URL
 * hosts, substrings, joining and case folding. The domain checks take their resolver as a
 * parameter, so a fake one keeps those tables off the network and records which names were looked
 * up. The system resolver is tried separately, on local names and an empty one.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "utility/stringutil/stringutil.h"

namespace utility_stringutil_test {
namespace {

// Resolves only the names listed; records what was asked.
struct FakeDns {
    std::set<std::string> known{"example.com", "shop.example.com", "localhost", "127.0.0.1"};
    std::vector<std::string> asked;
    // The returned function captures this object by pointer, so the FakeDns must outlive every
    // call made through it.
    stringutil::Resolver Fn() {
        return [this](const std::string& h) {
            asked.push_back(h);
            return known.count(h) > 0;
        };
    }
};

TEST(StringUtil, IsDomain) {
    struct {
        const char* text;
        bool want;
    } cases[] = {
        {"example.com", true},
        {"nowhere.invalid", false},
        {"http://example.com", true},
        {"https://shop.example.com:8443", true},
        {"https://shop.example.com/path", true},  // the URL's host is judged
        {"example.com/path", false},
        {"example.com:80", true},
        {"example.com:0", true},
        {"example.com:65535", true},
        {"example.com:65536", false},
        {"example.com:http", false},
        {"example.com:", false},
        {"a:b:c", true},  // two or more colons: accepted without a lookup
        {"", false},
        {"localhost", true},
        {"127.0.0.1", true},
    };
    for (const auto& c : cases) {
        FakeDns dns;
        EXPECT_EQ(stringutil::IsDomain(c.text, dns.Fn()), c.want) << c.text;
    }
    FakeDns dns;
    stringutil::IsDomain("a:b:c", dns.Fn());
    EXPECT_TRUE(dns.asked.empty());
    // The previous call asked for nothing, so comparing the whole list shows exactly one lookup,
    // made with scheme, port and path already removed.
    stringutil::IsDomain("https://shop.example.com:8443/x", dns.Fn());
    EXPECT_EQ(dns.asked, std::vector<std::string>{"shop.example.com"});
}

TEST(StringUtil, IsValidDomain) {
    struct {
        const char* text;
        bool want;
    } cases[] = {
        {"example.com", true},
        {"example.com:8080", true},
        {"https://example.com:8080", true},
        {"localhost:8080", false},
        {"127.0.0.1:8080", false},
        {"localhost", true},   // without a port the lookup decides
        {"127.0.0.1", true},
        {"example.com:99999", false},
        {"example.com:x", false},
        {"example.com:80:90", false},
        {"nowhere.invalid:80", false},
        {"example.com/path", false},
    };
    for (const auto& c : cases) {
        FakeDns dns;
        EXPECT_EQ(stringutil::IsValidDomain(c.text, dns.Fn()), c.want) << c.text;
    }
}

// Uses the resolver of the machine running the test, which must therefore know localhost.
TEST(StringUtil, SystemResolverAcceptsLocalNames) {
    EXPECT_TRUE(stringutil::SystemResolve("localhost"));
    EXPECT_TRUE(stringutil::SystemResolve("127.0.0.1"));
    EXPECT_FALSE(stringutil::SystemResolve(""));
}

TEST(StringUtil, PublicAddresses) {
    struct {
        const char* ip;
        bool want;
    } cases[] = {
        {"93.184.216.34", true},
        {"8.8.8.8", true},
        {"2606:4700::1111", true},
        {"127.0.0.1", false},
        {"127.8.9.10", false},
        {"10.0.0.1", false},
        {"172.16.0.1", false},
        {"172.31.255.255", false},
        {"172.32.0.1", true},
        {"192.168.0.1", false},
        {"169.254.169.254", false},
        {"100.64.0.1", false},
        {"100.128.0.1", true},
        {"0.0.0.0", false},
        {"224.0.0.1", false},
        {"255.255.255.255", false},
        {"192.0.2.1", false},
        {"198.18.0.1", false},
        {"::1", false},
        {"::", false},
        {"fd00::1", false},
        {"fe80::1", false},
        {"ff02::1", false},
        {"::ffff:127.0.0.1", false},
        {"::ffff:10.1.1.1", false},
        {"::ffff:8.8.8.8", true},
        {"64:ff9b::a00:1", false},
        {"2002:a00:1::", false},
        {"2001:db8::1", false},
        {"localhost", false},
        {"", false},
        {"1.2.3", false},
    };
    for (const auto& c : cases) EXPECT_EQ(stringutil::IsPublicAddress(c.ip), c.want) << c.ip;
    auto local = stringutil::SystemAddresses("127.0.0.1");
    EXPECT_NE(std::find(local.begin(), local.end(), "127.0.0.1"), local.end());
    EXPECT_TRUE(stringutil::SystemAddresses("").empty());
}

// The result keeps the port and the IPv6 brackets but drops the user and password. Text without
// "//" after a scheme, a space or control byte in the host, or a port that is not a number gives
// an empty string.
TEST(StringUtil, GetHostFromUrl) {
    struct {
        const char* url;
        const char* host;
    } cases[] = {
        {"https://example.com", "example.com"},
        {"http://example.com:8080/a/b?x=1#f", "example.com:8080"},
        {"https://user:pw@example.com/", "example.com"},
        {"http://[::1]:80/", "[::1]:80"},
        {"example.com", ""},
        {"mailto:someone@example.com", ""},
        {"http://exa mple.com/", ""},
        {"http://example.com:80x/", ""},
        {"http://exa\x01mple.com/", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(stringutil::GetHostFromUrl(c.url), c.host) << c.url;
}

// Both positions count characters from zero and the end is included, so 1 to 2 of four characters
// gives two, and 0 to 0 gives one. An end past the text is cut back; a start that is negative,
// past the text or after the end gives an empty string.
TEST(StringUtil, SubStrCutsOnCharacters) {
    const std::string text = "你好世界";
    EXPECT_EQ(stringutil::SubStr(text, 1, 2), "好世");
    EXPECT_EQ(stringutil::SubStr(text, 2, 10), "世界");
    EXPECT_EQ(stringutil::SubStr(text, 0, 0), "你");
    EXPECT_EQ(stringutil::SubStr(text, 4, 9), "");
    EXPECT_EQ(stringutil::SubStr(text, -1, 2), "");
    EXPECT_EQ(stringutil::SubStr(text, 2, 1), "");
    EXPECT_EQ(stringutil::SubStr("", 0, 3), "");
    EXPECT_EQ(stringutil::SubStr("a€b😀c", 1, 3), "€b😀");
    // The literal is split because c and d are hex digits and would otherwise be read as part of
    // the \xff escape.
    EXPECT_EQ(stringutil::SubStr("ab\xff" "cd", 2, 3), "\xff" "c");  // a stray byte is one character
}

TEST(StringUtil, StringConcat) {
    std::string b = "b";
    EXPECT_EQ(stringutil::StringConcat("a", b, std::string_view("c")), "abc");
    EXPECT_EQ(stringutil::StringConcat(), "");
}

}  // namespace

namespace {

// '[' and '{' differ by 0x20, just as 'A' and 'a' do, so folding by that bit without checking for
// a letter would fail here.
TEST(StringUtil, EqualFoldIgnoresAsciiCaseOnly) {
    EXPECT_TRUE(stringutil::EqualFold("Content-Length", "content-length"));
    EXPECT_TRUE(stringutil::EqualFold("", ""));
    EXPECT_FALSE(stringutil::EqualFold("Content-Length", "content-lengt"));
    EXPECT_FALSE(stringutil::EqualFold("a[", "A{"));     // '[' and '{' are no letters
    EXPECT_FALSE(stringutil::EqualFold("É", "é"));       // non-ASCII bytes compare as they are
}

}  // namespace
}  // namespace utility_stringutil_test
