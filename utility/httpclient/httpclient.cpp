/*
 * Performs blocking HTTP exchanges with libcurl, one fresh handle per call. Do turns a Request
 * into curl options, collects the answer through two callbacks and sorts failures by how far the
 * exchange got. A process-wide Routing, guarded by a shared mutex, can redirect connections and
 * supply CA certificates; each call works on its own copy. Request pins are resolved through that
 * routing before curl sees them.
 */
#include "utility/httpclient/httpclient.h"

#include <curl/curl.h>
#include <strings.h>

#include <cstdlib>
#include <memory>
#include <mutex>
#include <shared_mutex>

#include "utility/httpclient/body_error.h"

namespace httpclient {
namespace {

std::once_flag gInit;
// Guards gRouting: readers take it shared, SetRouting exclusively.
std::shared_mutex gRoutingMu;
Routing gRouting;

using Easy = std::unique_ptr<CURL, decltype(&curl_easy_cleanup)>;
using List = std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)>;

// Curl may deliver the body in several pieces, so each is appended. Returning any other count than
// the one received would make curl abort the transfer.
size_t OnBody(char* data, size_t size, size_t n, void* user) {
    static_cast<std::string*>(user)->append(data, size * n);
    return size * n;
}

// What the header callback collects: the response, and whether the headers of an answer that
// is not an interim one (1xx) have ended, so that its body is what comes next.
struct HeaderSink {
    Response* res;
    long status = 0;
    bool headersDone = false;
};

// Curl calls this once per header line, status lines and the closing blank line included. The line
// is not null-terminated, so its length comes from size * n.
size_t OnHeader(char* data, size_t size, size_t n, void* user) {
    auto* sink = static_cast<HeaderSink*>(user);
    Response* out = sink->res;
    std::string_view line(data, size * n);
    if (line.starts_with("HTTP/")) {
        out->headers.clear();  // a new response (after 100 Continue or a redirect)
        sink->headersDone = false;
        auto sp = line.find(' ');
        // In "HTTP/1.1 200 OK" the three characters after the first space give 200; a status line
        // without a space counts as 0.
        sink->status =
            sp == std::string_view::npos ? 0 : std::atol(std::string(line.substr(sp + 1, 3)).c_str());
        return size * n;
    }
    if (line == "\r\n" || line == "\n") {
        // The blank line after a 100 Continue does not count, since another status line is still
        // to come.
        if (sink->status >= 200) sink->headersDone = true;
        return size * n;
    }
    auto colon = line.find(':');
    if (colon != std::string_view::npos) {
        auto trim = [](std::string_view s) {
            while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
            while (!s.empty() && (s.back() == '\r' || s.back() == '\n' || s.back() == ' '))
                s.remove_suffix(1);
            return std::string(s);
        };
        // Splits at the first colon, so later colons, as in a Location URL, stay in the value.
        // Repeated headers are kept as separate entries in order of arrival.
        out->headers.emplace_back(trim(line.substr(0, colon)), trim(line.substr(colon + 1)));
    }
    return size * n;
}

// On failure curl leaves the old list intact and the parameter still frees it. On success the old
// owner lets go before the returned head is wrapped, otherwise the list would be freed twice.
List Append(List list, const std::string& item) {
    curl_slist* raw = curl_slist_append(list.get(), item.c_str());
    if (!raw) throw Error("out of memory");
    list.release();
    return List(raw, curl_slist_free_all);
}

// An entry "host:port:chost:cport" as its "host:port" and "chost:cport" (hosts may be IPv6 in
// brackets); both empty when it is not of that form.
std::pair<std::string, std::string> SplitEntry(const std::string& e) {
    size_t at = 0;
    // Colons inside a bracketed IPv6 host are not separators, so the search starts after the
    // bracket.
    if (!e.empty() && e[0] == '[') {
        at = e.find(']');
        if (at == std::string::npos) return {};
        ++at;
    }
    size_t colon = e.find(':', at);
    if (colon == std::string::npos) return {};
    size_t second = e.find(':', colon + 1);
    if (second == std::string::npos) return {};
    // "a:443:b:8443" splits at its second colon into "a:443" and "b:8443".
    return {e.substr(0, second), e.substr(second + 1)};
}

// Curl applies a connect-to entry once and does not look up the result again, so a pin whose
// target is itself rerouted is joined here: pin "a:443:b:8443" with routing "b:8443:c:9443"
// becomes "a:443:c:9443". If several routing entries match, the last one wins; a pin not of that
// form is passed on unchanged.
std::vector<std::string> Entries(const std::vector<std::string>& pins, const Routing& routing) {
    std::vector<std::string> out;
    for (const auto& pin : pins) {
        auto [from, to] = SplitEntry(pin);
        std::string entry = pin;
        for (const auto& e : routing.connectTo)
            if (auto [key, target] = SplitEntry(e); !to.empty() && key == to) entry = from + ":" + target;
        out.push_back(std::move(entry));
    }
    // Pins go first because curl uses the first entry that matches, so a request's pin beats the
    // general routing.
    out.insert(out.end(), routing.connectTo.begin(), routing.connectTo.end());
    return out;
}

}  // namespace

// Ignores case and returns the first match; an absent header and one with an empty value both give
// empty text.
std::string Response::Header(std::string_view name) const {
    for (const auto& [k, v] : headers)
        if (k.size() == name.size() && strncasecmp(k.data(), name.data(), k.size()) == 0) return v;
    return {};
}

// Shows the entries Do would use for these pins under the current routing.
std::vector<std::string> ConnectEntries(const std::vector<std::string>& pins) {
    std::shared_lock lk(gRoutingMu);
    return Entries(pins, gRouting);
}

// Applies to later calls of Do; a transfer already running keeps the copy it took.
void SetRouting(Routing r) {
    std::unique_lock lk(gRoutingMu);
    gRouting = std::move(r);
}

// Returns for any HTTP status, 404 and redirects included, as no option tells curl to fail on
// errors or follow redirects. Exceptions are for exchanges that could not be completed.
Response Do(const Request& req) {
    // Curl's global setup must precede the first handle and run once, even when several threads
    // arrive together.
    std::call_once(gInit, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    Easy h(curl_easy_init(), curl_easy_cleanup);
    if (!h) throw Error("cannot create a transfer");
    CURL* c = h.get();
    Response res;
    char err[CURL_ERROR_SIZE] = {0};

    List headers(nullptr, curl_slist_free_all);
    for (const auto& [k, v] : req.headers) headers = Append(std::move(headers), k + ": " + v);
    // No "Expect: 100-continue" round trip for bodies.
    headers = Append(std::move(headers), "Expect:");
    if (!req.keepAlive) headers = Append(std::move(headers), "Connection: close");

    Routing routing;
    {
        // The lock covers just the copy, so a slow transfer never holds up SetRouting.
        std::shared_lock lk(gRoutingMu);
        routing = gRouting;
    }
    List connectTo(nullptr, curl_slist_free_all);
    for (const auto& e : Entries(req.connectTo, routing)) connectTo = Append(std::move(connectTo), e);

    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, err);
    curl_easy_setopt(c, CURLOPT_URL, req.url.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    // Keeps curl from using signals for time-outs, which are unsuitable in a multithreaded
    // process.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    // Bounds the whole exchange, connecting included; curl takes 0 as no limit.
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(req.timeout.count()));
    if (req.connectTimeout.count() > 0)
        curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(req.connectTimeout.count()));
    if (!req.keepAlive) curl_easy_setopt(c, CURLOPT_FORBID_REUSE, 1L);
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, OnBody);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &res.body);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, OnHeader);
    HeaderSink sink{&res};
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &sink);
    if (req.method == "GET") {
        curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
    } else if (req.method == "HEAD") {
        curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
    } else {
        curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, req.method.c_str());
        // POST and PUT send a body even when it is empty; other methods, such as DELETE, send one
        // just when there is content.
        if (!req.body.empty() || req.method == "POST" || req.method == "PUT") {
            // Curl keeps this pointer without copying, so the request must stay unchanged until
            // the transfer ends. The explicit size lets the body contain zero bytes.
            curl_easy_setopt(c, CURLOPT_POSTFIELDS, req.body.data());
            curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(req.body.size()));
        }
    }
    if (connectTo) curl_easy_setopt(c, CURLOPT_CONNECT_TO, connectTo.get());
    curl_blob ca{};
    if (!routing.caPem.empty()) {
        ca.data = routing.caPem.data();
        ca.len = routing.caPem.size();
        // Curl reads the certificates straight from this call's routing copy, which stays in place
        // throughout the transfer.
        ca.flags = CURL_BLOB_NOCOPY;
        curl_easy_setopt(c, CURLOPT_CAINFO_BLOB, &ca);
    }

    CURLcode rc = curl_easy_perform(c);
    if (rc != CURLE_OK) {
        // The buffer was zeroed at the start, so an empty one means curl left no detail and the
        // generic text for the code is used.
        std::string text = err[0] ? std::string(err) : std::string(curl_easy_strerror(rc));
        long written = 0;  // bytes of the request written so far
        curl_easy_getinfo(c, CURLINFO_REQUEST_SIZE, &written);
        // Tested first: with no request byte written, the peer cannot have acted on the request.
        // Failures after that are split by whether the final answer's headers had ended.
        if (written == 0) throw NotSentError(text);
        if (sink.headersDone) throw BodyError(text);
        throw Error(text);
    }
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &res.status);
    return res;
}

// Keeps letters, digits and "-_.~" and writes every other byte as a percent escape: "a b/c"
// becomes "a%20b%2Fc", or "a%20b/c" with keepSlash. Multi-byte UTF-8 characters are escaped byte
// by byte.
std::string UrlEncode(std::string_view text, bool keepSlash) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (unsigned char ch : text) {
        bool plain = (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') ||
                     ch == '-' || ch == '_' || ch == '.' || ch == '~' || (keepSlash && ch == '/');
        if (plain) {
            out.push_back(static_cast<char>(ch));
        } else {
            out.push_back('%');
            out.push_back(kHex[ch >> 4]);
            out.push_back(kHex[ch & 15]);
        }
    }
    return out;
}

// The body is sent as given, without a check that it is JSON; failures surface as the exceptions
// of Do.
Response PostJson(const std::string& url, std::string body, long timeoutMs) {
    Request req;
    req.method = "POST";
    req.url = url;
    req.body = std::move(body);
    req.timeout = std::chrono::milliseconds(timeoutMs);
    req.headers.emplace_back("Content-Type", "application/json");
    return Do(req);
}

}  // namespace httpclient
