// Domain checks and string operations shared by the shop domains, the search-console tools,
// payment, freight and the cart.
#pragma once

#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace stringutil {

// Answers whether a host name resolves. The default asks the system resolver and gives up
// after a short time-out (kLookupTimeoutMs).
using Resolver = std::function<bool(const std::string& host)>;
inline constexpr int kLookupTimeoutMs = 3000;
bool SystemResolve(const std::string& host);

// The numeric addresses (IPv4 dotted, IPv6 without brackets) a host name resolves to; empty
// when it does not resolve. The default asks the system resolver with the same time-out.
using AddressResolver = std::function<std::vector<std::string>(const std::string& host)>;
std::vector<std::string> SystemAddresses(const std::string& host);

// Whether a numeric address may be reached on a merchant's behalf: false for loopback,
// link-local, private (10/8, 172.16/12, 192.168/16, fc00::/7), shared (100.64/10),
// unspecified, multicast, reserved and documentation ranges, IPv4-mapped forms of these, and
// for a text that is no address.
bool IsPublicAddress(std::string_view ip);

// Where a merchant-given host may be reached: an address literal as it stands, else the
// resolver's first answer, when every address of the host is public. Otherwise `address` is
// empty and `refusal` says why ("does not resolve", "must not reach a private or loopback
// address").
struct PublicHost {
    std::string address;
    std::string refusal;
};
PublicHost CheckPublicHost(const std::string& host, const AddressResolver& resolve);
// The pin "host:port:address:port" (IPv6 host and address in brackets) that sends a connection
// for host:port to that address.
std::string PinEntry(const std::string& host, const std::string& port, const std::string& address);

// True when the text names a host that resolves: an "http://" or "https://" prefix reduces
// it to its host; a "/" is refused; "host:port" needs a port 0 to 65535; a text with two or
// more colons is accepted without a lookup.
bool IsDomain(std::string_view text, const Resolver& resolve = SystemResolve);

// As IsDomain, and with a port the host must be neither "localhost" nor an IP address. Only
// "host" and "host:port" are judged; more colons are refused.
bool IsValidDomain(std::string_view text, const Resolver& resolve = SystemResolve);

// The host part (with port, without user info) of an absolute URL, or empty. A text that does
// not parse prints "Failed to parse URL:" and the reason on standard output.
std::string GetHostFromUrl(std::string_view url);

// The text without leading and trailing white space (blank, tab, line breaks, \v, \f).
std::string_view TrimSpace(std::string_view s);

// Whether the texts are equal when ASCII letter case is ignored (header and scheme names).
bool EqualFold(std::string_view a, std::string_view b);

// The characters (not bytes) at positions first to last of UTF-8 text, both included;
// empty for an empty text, first < 0 or last < first; positions past the end are missing.
std::string SubStr(std::string_view text, int first, int last);

// The text in double quotes with its quotes, backslashes and control bytes escaped (\n, \r,
// \t, else \xNN); other bytes, UTF-8 included, as they stand.
std::string Quote(std::string_view s);

// The texts joined in order.
std::string StringConcat(std::initializer_list<std::string_view> parts);
template <class... T>
std::string StringConcat(const T&... parts) {
    return StringConcat({std::string_view(parts)...});
}

}  // namespace stringutil
