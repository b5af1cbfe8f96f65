// libcurl handles shared by the SMTP and IMAP transports (included by their .cpp files only).
#pragma once

#include <curl/curl.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace mailservice {

class CurlHandle {
public:
    CurlHandle();
    ~CurlHandle() { curl_easy_cleanup(h_); }
    CurlHandle(const CurlHandle&) = delete;
    CurlHandle& operator=(const CurlHandle&) = delete;
    CURL* get() const { return h_; }
    // Runs the transfer; throws std::runtime_error "<what>: <curl's reason>" on failure.
    void Perform(const std::string& what) const;

private:
    CURL* h_;
    mutable char error_[CURL_ERROR_SIZE] = {};
};

class SList {
public:
    ~SList() { curl_slist_free_all(list_); }
    void Add(const std::string& s) { list_ = curl_slist_append(list_, s.c_str()); }
    curl_slist* get() const { return list_; }

private:
    curl_slist* list_ = nullptr;
};

// The pins and the process's routing as the connection's CONNECT_TO list (kept in `list`,
// which must outlive the transfer).
void ApplyConnectTo(CURL* h, SList& list, const std::vector<std::string>& pins);
// Certificate and host name verified; the CA file of `mail.caFile` when set.
void ApplyTls(CURL* h);
// A host for a URL: IPv6 addresses in brackets; throws for a text that is no host.
std::string UrlHost(const std::string& host);
// "<scheme>://<host>:<port>"; throws for a host or port that is not valid.
std::string ServerUrl(const char* scheme, const std::string& host, int port);

}  // namespace mailservice
