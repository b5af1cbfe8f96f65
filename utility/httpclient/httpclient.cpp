#include "utility/httpclient/httpclient.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>

#include "utility/stringutil/stringutil.h"

namespace httpclient {
namespace {

void GlobalInit() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) throw Error("curl_global_init failed");
    });
}

struct EasyCloser {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct ListCloser {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

size_t OnBody(char* data, size_t size, size_t n, void* user) {
    static_cast<std::string*>(user)->append(data, size * n);
    return size * n;
}

size_t OnHeader(char* data, size_t size, size_t n, void* user) {
    auto* res = static_cast<Response*>(user);
    std::string_view line(data, size * n);
    // A new status line (after a 100 Continue) starts the header list again.
    if (line.substr(0, 5) == "HTTP/") {
        res->headers.clear();
        return size * n;
    }
    size_t colon = line.find(':');
    if (colon != std::string_view::npos) {
        res->headers.push_back({std::string(stringutil::TrimSpace(line.substr(0, colon))),
                                std::string(stringutil::TrimSpace(line.substr(colon + 1)))});
    }
    return size * n;
}

}  // namespace

std::optional<std::string> Response::Get(std::string_view name) const {
    for (const auto& h : headers)
        if (stringutil::EqualFold(h.name, name)) return h.value;
    return std::nullopt;
}

Response Do(const Request& request) {
    GlobalInit();
    std::unique_ptr<CURL, EasyCloser> curl(curl_easy_init());
    if (!curl) throw Error("curl_easy_init failed");
    CURL* c = curl.get();
    Response res;
    char errbuf[CURL_ERROR_SIZE] = {0};

    // Header lines, and no "Expect: 100-continue" round trip for larger bodies.
    std::unique_ptr<curl_slist, ListCloser> headers;
    auto addHeader = [&headers](const std::string& line) {
        curl_slist* next = curl_slist_append(headers.get(), line.c_str());
        if (!next) throw Error("curl_slist_append failed");
        (void)headers.release();  // `next` now heads the same list
        headers.reset(next);
    };
    for (const auto& h : request.headers) addHeader(h.name + ": " + h.value);
    addHeader("Expect:");

    curl_easy_setopt(c, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, request.timeoutMs);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, request.timeoutMs);
    curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    if (request.method == "HEAD") curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
    if (!request.body.empty() || request.method == "POST" || request.method == "PUT" ||
        request.method == "PATCH") {
        curl_easy_setopt(c, CURLOPT_POSTFIELDS, request.body.data());
        curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    }
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, OnBody);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &res.body);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, OnHeader);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &res);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);

    CURLcode rc = curl_easy_perform(c);
    if (rc != CURLE_OK) {
        std::string why = errbuf[0] ? errbuf : curl_easy_strerror(rc);
        throw Error(request.method + " " + request.url + ": " + why);
    }
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &res.status);
    return res;
}

Response PostJson(const std::string& url, std::string body, long timeoutMs) {
    Request req;
    req.method = "POST";
    req.url = url;
    req.body = std::move(body);
    req.timeoutMs = timeoutMs;
    req.headers.push_back({"Content-Type", "application/json"});
    return Do(req);
}

}  // namespace httpclient
