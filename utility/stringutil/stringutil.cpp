/*
 * Parses hosts out of URLs, decides whether they resolve and whether their addresses are public,
 * and offers small text helpers. The domain checks first reduce a text to its host through
 * GetHostFromUrl, then split off a port and ask the resolver passed in. The system lookups run on
 * detached threads that share a reference-counted state with the waiting caller, so either side
 * may finish first. CheckPublicHost judges the addresses a resolver returns, and PinEntry formats
 * one of them for a connection.
 */
#include "utility/stringutil/stringutil.h"

#include <arpa/inet.h>
#include <netdb.h>
// <netdb.h> names a legacy resolver status NO_DATA, which would shadow xerror::NO_DATA.
#undef NO_DATA
#include <sys/socket.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace stringutil {

// The result is a view into the caller's text, so that text must outlive it; a text of blanks
// alone gives an empty view.
std::string_view TrimSpace(std::string_view s) {
    auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
    while (!s.empty() && space(s.front())) s.remove_prefix(1);
    while (!s.empty() && space(s.back())) s.remove_suffix(1);
    return s;
}

namespace {

// Gives one part more than there are separators, so an empty text yields one empty part and "a:"
// yields "a" and "". The parts point into `s`, which must stay alive while they are used.
std::vector<std::string_view> Split(std::string_view s, char sep) {
    std::vector<std::string_view> out;
    size_t start = 0;
    while (true) {
        size_t pos = s.find(sep, start);
        if (pos == std::string_view::npos) {
            out.push_back(s.substr(start));
            return out;
        }
        out.push_back(s.substr(start, pos - start));
        start = pos + 1;
    }
}

bool ValidPort(std::string_view p) {
    // The limit of five digits also bounds `v` at 99999, so the sum cannot overflow before the
    // range check.
    if (p.empty() || p.size() > 5) return false;
    int v = 0;
    for (char c : p) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
    }
    return v <= 65535;
}

bool IsIpAddress(const std::string& s) {
    // Sized for the larger IPv6 form, so it serves both attempts; the bytes themselves are not
    // used.
    unsigned char buf[sizeof(struct in6_addr)];
    return inet_pton(AF_INET, s.c_str(), buf) == 1 || inet_pton(AF_INET6, s.c_str(), buf) == 1;
}

// "http://" or "https://" texts reduced to their host (port kept).
std::string StripScheme(std::string_view text) {
    // The prefix match is case-sensitive. A URL that GetHostFromUrl refuses becomes an empty text
    // here, which IsDomain then answers with false.
    if (text.starts_with("http://") || text.starts_with("https://")) return GetHostFromUrl(text);
    return std::string(text);
}

bool HostCharOk(unsigned char c) {
    if (c >= 0x80) return true;  // UTF-8 host names
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    switch (c) {
        case '-': case '.': case '_': case '~': case '!': case '$': case '&': case '\'': case '(':
        case ')': case '*': case '+': case ',': case ';': case '=': case ':': case '%':
            return true;
        default:
            return false;
    }
}

// Answers false so that the host checks can report and refuse in one return statement. The view
// has no terminating zero, hence the explicit length in the format.
bool Fail(std::string_view url, const std::string& why) {
    std::printf("Failed to parse URL: parse \"%.*s\": %s\n", static_cast<int>(url.size()), url.data(), why.c_str());
    std::fflush(stdout);
    return false;
}

// Checks digits but not the range; an empty port, as in "host:", passes.
bool ValidPortText(std::string_view url, std::string_view port) {
    if (port.find_first_not_of("0123456789") == std::string_view::npos) return true;
    return Fail(url, "invalid port \":" + std::string(port) + "\" after host");
}

// Host with optional ":port" (digits, possibly none); "[...]" for IPv6 literals.
bool ValidHost(std::string_view url, std::string_view host) {
    if (host.starts_with("[")) {
        size_t close = host.find(']');
        if (close == std::string_view::npos) return Fail(url, "missing ']' in host");
        // The percent sign lets a zone suffix start, but the characters after it must still be hex
        // digits, colons, dots or percent signs.
        for (unsigned char c : host.substr(1, close - 1))
            if (!(std::isxdigit(c) || c == ':' || c == '.' || c == '%')) return Fail(url, "invalid IPv6 host");
        std::string_view after = host.substr(close + 1);
        if (after.empty()) return true;
        if (after[0] != ':') return Fail(url, "invalid port \"" + std::string(after) + "\" after host");
        return ValidPortText(url, after.substr(1));
    }
    std::string_view name = host;
    // Splitting at the last colon leaves any earlier one in the name, where the loop below refuses
    // it: "a:1:2" gives the name "a:1" and fails.
    if (size_t colon = host.rfind(':'); colon != std::string_view::npos) {
        if (!ValidPortText(url, host.substr(colon + 1))) return false;
        name = host.substr(0, colon);
    }
    for (unsigned char c : name)
        if (!HostCharOk(c) || c == ':') return Fail(url, "invalid character in host name");
    return true;
}

}  // namespace

bool SystemResolve(const std::string& host) {
    if (host.empty()) return false;
    struct State {
        std::mutex mu;
        std::condition_variable cv;
        bool done = false;
        bool ok = false;
    };
    // Shared ownership matters here: after a time-out this function returns while the thread still
    // writes to the state. For the same reason the thread captures copies of the pointer and the
    // host, not references.
    auto st = std::make_shared<State>();
    // getaddrinfo has no time-out of its own: the lookup runs on a thread of its own that may
    // outlive the wait.
    std::thread([st, host] {
        struct addrinfo hints {};
        hints.ai_socktype = SOCK_STREAM;
        struct addrinfo* res = nullptr;
        int rc = getaddrinfo(host.c_str(), nullptr, &hints, &res);
        if (res) freeaddrinfo(res);
        {
            std::lock_guard lk(st->mu);
            st->done = true;
            st->ok = rc == 0;
        }
        st->cv.notify_all();
    }).detach();
    std::unique_lock lk(st->mu);
    // The predicate guards against spurious wake-ups and against a lookup that ended before the
    // wait began. After a time-out `done` is still false, so a slow lookup counts as not
    // resolving.
    st->cv.wait_for(lk, std::chrono::milliseconds(kLookupTimeoutMs), [&] { return st->done; });
    return st->done && st->ok;
}

std::vector<std::string> SystemAddresses(const std::string& host) {
    if (host.empty()) return {};
    struct State {
        std::mutex mu;
        std::condition_variable cv;
        bool done = false;
        std::vector<std::string> out;
    };
    auto st = std::make_shared<State>();
    // As SystemResolve: the lookup may outlive the wait on a thread of its own.
    std::thread([st, host] {
        struct addrinfo hints {};
        // Naming one socket type keeps getaddrinfo from listing the same address once per type.
        hints.ai_socktype = SOCK_STREAM;
        struct addrinfo* res = nullptr;
        std::vector<std::string> found;
        // Results are gathered in a local list, so the lock is held just for the hand-over and not
        // during the lookup.
        if (getaddrinfo(host.c_str(), nullptr, &hints, &res) == 0) {
            for (auto* a = res; a; a = a->ai_next) {
                char buf[INET6_ADDRSTRLEN] = {0};
                const void* src = nullptr;
                if (a->ai_family == AF_INET)
                    src = &reinterpret_cast<const sockaddr_in*>(a->ai_addr)->sin_addr;
                else if (a->ai_family == AF_INET6)
                    src = &reinterpret_cast<const sockaddr_in6*>(a->ai_addr)->sin6_addr;
                if (src && inet_ntop(a->ai_family, src, buf, sizeof buf)) found.emplace_back(buf);
            }
        }
        if (res) freeaddrinfo(res);
        {
            std::lock_guard lk(st->mu);
            st->done = true;
            st->out = std::move(found);
        }
        st->cv.notify_all();
    }).detach();
    std::unique_lock lk(st->mu);
    st->cv.wait_for(lk, std::chrono::milliseconds(kLookupTimeoutMs), [&] { return st->done; });
    // The list is copied while the lock is still held, because `lk` is released after the return
    // value has been built.
    return st->done ? st->out : std::vector<std::string>{};
}

namespace {

// Expects four bytes in network order, as inet_pton writes them. The masks test ranges within the
// second byte: 0xf0 with 16 covers 16 to 31, and 0xc0 with 64 covers 64 to 127.
bool PublicV4(const unsigned char* b) {
    const unsigned a0 = b[0], a1 = b[1], a2 = b[2];
    // This network, private, loopback, multicast and reserved.
    if (a0 == 0 || a0 == 10 || a0 == 127 || a0 >= 224) return false;
    if (a0 == 169 && a1 == 254) return false;                        // link-local
    if (a0 == 172 && (a1 & 0xf0) == 16) return false;                // private
    if (a0 == 192 && a1 == 168) return false;                        // private
    if (a0 == 100 && (a1 & 0xc0) == 64) return false;                // shared address space
    if (a0 == 192 && a1 == 0 && (a2 == 0 || a2 == 2)) return false;  // assignments, documentation
    if (a0 == 198 && (a1 == 18 || a1 == 19)) return false;           // benchmarking
    if (a0 == 198 && a1 == 51 && a2 == 100) return false;            // documentation
    if (a0 == 203 && a1 == 0 && a2 == 113) return false;             // documentation
    return true;
}

}  // namespace

bool IsPublicAddress(std::string_view ip) {
    // inet_pton needs a zero-terminated text, which a view does not promise.
    std::string text(ip);
    unsigned char b[16];
    if (inet_pton(AF_INET, text.c_str(), b) == 1) return PublicV4(b);
    if (inet_pton(AF_INET6, text.c_str(), b) != 1) return false;
    static const unsigned char kMapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
    static const unsigned char kZero[12] = {0};
    if (std::equal(b, b + 12, kMapped)) return PublicV4(b + 12);
    if (std::equal(b, b + 12, kZero)) return false;  // unspecified, loopback, IPv4-compatible
    if ((b[0] & 0xfe) == 0xfc) return false;         // unique local
    if (b[0] == 0xfe && (b[1] & 0xc0) == 0x80) return false;  // link-local
    if (b[0] == 0xfe && (b[1] & 0xc0) == 0xc0) return false;  // site-local (deprecated)
    if (b[0] == 0xff) return false;                           // multicast
    if (b[0] == 0x20 && b[1] == 0x01 && b[2] == 0x0d && b[3] == 0xb8) return false;  // documentation
    if (b[0] == 0x00 && b[1] == 0x64 && b[2] == 0xff && b[3] == 0x9b) return false;  // NAT64 of any v4
    if (b[0] == 0x20 && b[1] == 0x02) return false;  // 6to4 can embed any IPv4 address
    return true;
}

PublicHost CheckPublicHost(const std::string& host, const AddressResolver& resolve) {
    std::vector<std::string> addresses;
    // Digits and dots alone count as a literal even when malformed. "127.1" is thus refused by
    // IsPublicAddress rather than handed to a resolver, which might expand it to a loopback
    // address.
    if (host.find(':') != std::string::npos || host.find_first_not_of("0123456789.") == std::string::npos)
        addresses = {host};  // an address literal is judged as it stands
    else
        addresses = resolve(host);
    if (addresses.empty()) return {"", "does not resolve"};
    // One non-public address refuses the whole host, even if the first address is public, since a
    // later connection could pick any of them.
    for (const auto& a : addresses)
        if (!IsPublicAddress(a)) return {"", "must not reach a private or loopback address"};
    return {addresses.front(), ""};
}

// Brackets keep the colons of an IPv6 address apart from the separators: shop.example, 443 and
// 2001:db8::5 give "shop.example:443:[2001:db8::5]:443".
std::string PinEntry(const std::string& host, const std::string& port, const std::string& address) {
    auto bracket = [](const std::string& h) { return h.find(':') != std::string::npos ? "[" + h + "]" : h; };
    return bracket(host) + ":" + port + ":" + bracket(address) + ":" + port;
}

std::string GetHostFromUrl(std::string_view url) {
    for (unsigned char c : url)
        if (c < 0x20 || c == 0x7f) {
            Fail(url, "net/url: invalid control character in URL");
            return {};
        }
    std::string_view rest = url;
    // The fragment goes first because a "?" behind the "#" belongs to it and starts no query.
    if (size_t hash = rest.find('#'); hash != std::string_view::npos) rest = rest.substr(0, hash);
    if (size_t q = rest.find('?'); q != std::string_view::npos) rest = rest.substr(0, q);

    // Scheme: a letter, then letters, digits, "+", "-" or ".", up to the first ":".
    for (size_t i = 0; i < rest.size(); ++i) {
        char c = rest[i];
        if (std::isalpha(static_cast<unsigned char>(c))) continue;
        if (std::isdigit(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.') {
            // A digit or sign in first place cannot start a scheme, so the text is left whole and
            // the "//" test below decides.
            if (i == 0) break;
            continue;
        }
        if (c == ':') {
            if (i == 0) {
                Fail(url, "missing protocol scheme");
                return {};
            }
            rest = rest.substr(i + 1);
        }
        break;
    }
    // Texts such as "shop.example/a" or "mailto:x" end here with an empty answer and no message.
    if (!rest.starts_with("//")) return {};
    std::string_view authority = rest.substr(2);
    authority = authority.substr(0, authority.find('/'));
    // The last "@" ends the user info, so one inside a password does not become part of the host.
    if (size_t at = authority.rfind('@'); at != std::string_view::npos) authority = authority.substr(at + 1);
    if (!ValidHost(url, authority)) return {};
    return std::string(authority);
}

bool IsDomain(std::string_view text, const Resolver& resolve) {
    std::string s = StripScheme(text);
    if (s.find('/') != std::string::npos) return false;
    // The parts are views into `s`, so the host is copied into a string of its own for the
    // resolver.
    auto parts = Split(s, ':');
    if (parts.size() == 1) return !s.empty() && resolve(s);
    if (parts.size() == 2) {
        if (!ValidPort(parts[1]) || parts[0].empty()) return false;
        return resolve(std::string(parts[0]));
    }
    return true;
}

bool IsValidDomain(std::string_view text, const Resolver& resolve) {
    std::string s = StripScheme(text);
    if (s.find(':') == std::string::npos) return IsDomain(s, resolve);
    auto parts = Split(s, ':');
    if (parts.size() != 2 || !ValidPort(parts[1])) return false;
    std::string host(parts[0]);
    // Tested before the lookup, since both would normally resolve.
    if (host == "localhost" || IsIpAddress(host)) return false;
    // The port is already checked and removed, so IsDomain sees a bare host and goes straight to
    // the resolver.
    return IsDomain(host, resolve);
}

// Walks the text one character at a time, taking each length from the lead byte: for "aéb" with
// first and last 1, the two bytes of "é" are returned.
std::string SubStr(std::string_view text, int first, int last) {
    if (text.empty() || first < 0 || last < first) return {};
    std::string out;
    int pos = 0;
    size_t i = 0;
    while (i < text.size() && pos <= last) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xe ? 3 : (c >> 3) == 0x1e ? 4 : 1;
        // A sequence cut off by the end of the text is taken byte by byte, which keeps the reads
        // below within bounds.
        if (i + len > text.size()) len = 1;
        for (size_t k = 1; k < len; ++k)
            if ((static_cast<unsigned char>(text[i + k]) & 0xc0) != 0x80) {
                len = 1;  // a stray byte counts as one character
                break;
            }
        if (pos >= first) out.append(text.substr(i, len));
        i += len;
        ++pos;
    }
    return out;
}

std::string StringConcat(std::initializer_list<std::string_view> parts) {
    // Adding up the lengths first lets the result be allocated once.
    size_t n = 0;
    for (auto p : parts) n += p.size();
    std::string out;
    out.reserve(n);
    for (auto p : parts) out.append(p);
    return out;
}

bool EqualFold(std::string_view a, std::string_view b) {
    // Equal lengths are also what makes indexing `b` with positions of `a` valid below.
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i] >= 'A' && a[i] <= 'Z' ? static_cast<char>(a[i] - 'A' + 'a') : a[i];
        char y = b[i] >= 'A' && b[i] <= 'Z' ? static_cast<char>(b[i] - 'A' + 'a') : b[i];
        if (x != y) return false;
    }
    return true;
}

std::string Quote(std::string_view s) {
    std::string out = "\"";
    // Taken as unsigned so that UTF-8 bytes do not turn negative and fall under the control range.
    for (unsigned char c : s) {
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (c < 0x20 || c == 0x7f) {
                    // Room for the backslash, the "x", two hex digits and the terminating zero:
                    // byte 27 becomes \x1b.
                    char buf[5];
                    std::snprintf(buf, sizeof buf, "\\x%02x", c);
                    out += buf;
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    return out + "\"";
}

}  // namespace stringutil
