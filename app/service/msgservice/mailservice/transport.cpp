#include "app/service/msgservice/mailservice/transport.h"

#include <mutex>

#include "utility/cfgutil/cfgutil.h"

namespace mailservice {

CurlHandle::CurlHandle() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    h_ = curl_easy_init();
    if (!h_) throw std::runtime_error("curl: cannot create a handle");
    curl_easy_setopt(h_, CURLOPT_ERRORBUFFER, error_);
    curl_easy_setopt(h_, CURLOPT_NOSIGNAL, 1L);
}

void CurlHandle::Perform(const std::string& what) const {
    error_[0] = 0;
    CURLcode rc = curl_easy_perform(h_);
    if (rc != CURLE_OK)
        throw std::runtime_error(what + ": " + (error_[0] ? std::string(error_) : curl_easy_strerror(rc)));
}

void ApplyTls(CURL* h) {
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    std::string ca = cfgutil::Get("mail.caFile");
    if (!ca.empty()) curl_easy_setopt(h, CURLOPT_CAINFO, ca.c_str());
}

std::string UrlHost(const std::string& host) {
    if (host.find(':') != std::string::npos && !host.starts_with("[")) return "[" + host + "]";
    return host;
}

}  // namespace mailservice
