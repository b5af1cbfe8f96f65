/*
 * Prepares libcurl easy handles for mail transfers and runs them. A CurlHandle owns one handle and
 * its error text, ApplyConnectTo and ApplyTls put routing and certificate options on it, and
 * ServerUrl builds the address from a checked host and port. Options must be set before Perform,
 * which runs the transfer with whatever the handle then holds.
 */
#include "app/service/msgservice/mailservice/transport.h"

#include <cctype>
#include <mutex>

#include "utility/cfgutil/cfgutil.h"
#include "utility/httpclient/httpclient.h"

namespace mailservice {

CurlHandle::CurlHandle() {
    // curl_global_init has to run once before handles are used; call_once keeps that true when
    // threads build their first handles together.
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    h_ = curl_easy_init();
    if (!h_) throw std::runtime_error("curl: cannot create a handle");
    // libcurl keeps this pointer and writes into the member during transfers, so the buffer must
    // live as long as the handle.
    curl_easy_setopt(h_, CURLOPT_ERRORBUFFER, error_);
    // Stops libcurl from using signals for timeouts, which is needed in a multi-threaded process.
    curl_easy_setopt(h_, CURLOPT_NOSIGNAL, 1L);
}

void CurlHandle::Perform(const std::string& what) const {
    // Clears the text of an earlier transfer; if curl then writes none, the generic
    // curl_easy_strerror text is used.
    error_[0] = 0;
    CURLcode rc = curl_easy_perform(h_);
    if (rc != CURLE_OK)
        throw std::runtime_error(what + ": " + (error_[0] ? std::string(error_) : curl_easy_strerror(rc)));
}

void ApplyConnectTo(CURL* h, SList& list, const std::vector<std::string>& pins) {
    auto entries = httpclient::ConnectEntries(pins);
    for (const auto& e : entries) list.Add(e);
    if (list.get()) curl_easy_setopt(h, CURLOPT_CONNECT_TO, list.get());
}

void ApplyTls(CURL* h) {
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    std::string ca = cfgutil::Get("mail.caFile");
    if (!ca.empty()) curl_easy_setopt(h, CURLOPT_CAINFO, ca.c_str());
}

std::string UrlHost(const std::string& host) {
    // Only a host name or address: nothing that could change the rest of the URL.
    bool ok = !host.empty();
    for (unsigned char c : host)
        if (!std::isalnum(c) && c != '.' && c != '-' && c != ':' && c != '[' && c != ']' && c != '_') ok = false;
    if (!ok) throw std::runtime_error("mail server host is not valid: " + host);
    // A colon marks a bare IPv6 address, which needs brackets to stay apart from the port: "::1"
    // becomes "[::1]".
    if (host.find(':') != std::string::npos && !host.starts_with("[")) return "[" + host + "]";
    return host;
}

std::string ServerUrl(const char* scheme, const std::string& host, int port) {
    if (port < 1 || port > 65535) throw std::runtime_error("mail server port is not valid: " + std::to_string(port));
    return std::string(scheme) + "://" + UrlHost(host) + ":" + std::to_string(port);
}

}  // namespace mailservice
