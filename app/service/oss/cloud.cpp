// The two clouds over their REST interfaces: Aliyun OSS with header signatures (version 1),
// Tencent COS with its q-sign signatures.
#include <algorithm>
#include <cstdio>
#include <ctime>

#include "app/service/oss/oss.h"
#include "utility/base64.h"
#include "utility/digest/digest.h"
#include "utility/httpclient/httpclient.h"
#include "utility/logger.h"

namespace oss {
namespace {

constexpr auto kTimeout = std::chrono::seconds(60);
constexpr int64_t kCosSignLifetime = 600;  // seconds a COS signature stays valid

int64_t NowUnix() { return static_cast<int64_t>(std::time(nullptr)); }

// "<Code>" and "<Message>" of an XML error body, when present.
std::string XmlMember(const std::string& body, const std::string& name) {
    // A plain text search for the first such element, not an XML parse: entities stay undecoded,
    // and a missing opening or closing tag gives an empty string.
    auto a = body.find("<" + name + ">");
    if (a == std::string::npos) return {};
    // Steps over the tag itself: the name plus its two angle brackets, so 6 characters for "Code".
    a += name.size() + 2;
    auto b = body.find("</" + name + ">", a);
    return b == std::string::npos ? std::string() : body.substr(a, b - a);
}

// The single exit to the network for both clouds. Transport errors and HTTP refusals both leave as
// Error carrying the storage type, so callers need only one kind of handling. The key appears in
// the message; the signed headers do not.
httpclient::Response Send(const std::string& type, httpclient::Request req, std::string_view key) {
    req.timeout = kTimeout;
    httpclient::Response res;
    try {
        res = httpclient::Do(req);
    } catch (const httpclient::Error& e) {
        throw Error(type, type + " " + req.method + " " + std::string(key) + ": " + e.what());
    }
    // Anything outside 200 to 299 is a failure, so a redirect answer is reported too and never
    // taken for a stored object.
    if (res.status < 200 || res.status >= 300) {
        std::string code = XmlMember(res.body, "Code"), msg = XmlMember(res.body, "Message");
        // Code and message are added only when the body held them, for example "aliOss PUT a.png:
        // HTTP 403 AccessDenied: ...".
        throw Error(type, type + " " + req.method + " " + std::string(key) + ": HTTP " +
                              std::to_string(res.status) + (code.empty() ? "" : " " + code) +
                              (msg.empty() ? "" : ": " + msg));
    }
    return res;
}

// With an empty key the request path would be just "/", which addresses the bucket and not an
// object in it.
void CheckKey(const std::string& type, std::string_view key) {
    if (key.empty() || key.find('\0') != std::string_view::npos)
        throw Error(type, type + ": the object key is empty or holds a NUL byte");
}

// The media type Aliyun stores an object with, from its extension.
std::string AliContentType(std::string_view key) {
    static constexpr std::pair<std::string_view, std::string_view> kTypes[] = {
        {".jpg", "image/jpeg"},
        {".jpeg", "image/jpeg"},
        {".png", "image/png"},
        {".gif", "image/gif"},
        {".webp", "image/webp"},
        {".svg", "image/svg+xml"},
        {".pdf", "application/pdf"},
        {".xls", "application/vnd.ms-excel"},
        {".xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
        {".csv", "text/csv"},
        {".txt", "text/plain"},
        {".json", "application/json"},
        {".mp4", "video/mp4"},
    };
    // The last dot counts, so "a.tar.PNG" yields ".PNG". A dot in a folder part, as in
    // "v1.2/file", yields ".2/file", which matches no entry and falls through to the default type.
    auto dot = key.rfind('.');
    if (dot != std::string_view::npos) {
        std::string ext(key.substr(dot));
        // Lower-cased so that ".PNG" finds ".png"; the cast to unsigned char is required because
        // std::tolower is undefined for negative values.
        for (auto& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        for (const auto& [e, t] : kTypes)
            if (ext == e) return std::string(t);
    }
    return "application/octet-stream";
}

// The name becomes the first label of the request's host and part of the signed resource, so only
// 3 to 63 lower-case letters, digits and inner hyphens pass.
bool ValidBucketName(std::string_view b) {
    if (b.size() < 3 || b.size() > 63 || b.front() == '-' || b.back() == '-') return false;
    return std::all_of(b.begin(), b.end(),
                       [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'; });
}

bool ValidHost(std::string_view h) {
    if (h.empty()) return false;
    return std::all_of(h.begin(), h.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
               c == '.' || c == ':';
    });
}

std::string CosHost(const adminForm::TencentOSS& cfg) {
    std::string host =
        cfg.BucketName + "-" + cfg.AppId + ".cos." + cfg.CosRegion + "." + std::string(kCosDomain);
    // The parts are tested for emptiness one by one because the character test on the joined host
    // would not notice: with all three empty, "-.cos.." followed by the domain still consists of
    // permitted characters.
    if (cfg.BucketName.empty() || cfg.AppId.empty() || cfg.CosRegion.empty() || !ValidHost(host))
        throw Error(std::string(kTencentOss),
                    "tencentOss: the bucket name, app id or region is empty or invalid");
    if (cfg.SecretId.empty() || cfg.SecretKey.empty())
        throw Error(std::string(kTencentOss), "tencentOss: the secret id or secret key is empty");
    return host;
}

// A signed COS request for the key.
httpclient::Request CosRequest(const adminForm::TencentOSS& cfg, std::string_view method,
                               std::string_view key, std::vector<CosHeader> signedHeaders) {
    std::string host = CosHost(cfg);
    // The host joins the signed headers, which ties the signature to this bucket and region.
    signedHeaders.push_back({"host", host});
    int64_t now = NowUnix();
    httpclient::Request req;
    req.method = std::string(method);
    // The URL carries the encoded key, while the signature below is computed over the plain path,
    // "/" plus the key as given.
    req.url = "https://" + host + "/" + httpclient::UrlEncode(key, true);
    // Every other signed header must really be sent with the same value, or the service computes a
    // different signature. The host is left out because the URL already names it.
    for (const auto& h : signedHeaders)
        if (h.name != "host") req.headers.emplace_back(h.name, h.value);
    // The signature holds from now for kCosSignLifetime: signed at 1000, it runs out at 1600.
    req.headers.emplace_back("Authorization",
                             CosAuthorization(cfg.SecretId, cfg.SecretKey, method, "/" + std::string(key),
                                              signedHeaders, now, now + kCosSignLifetime));
    return req;
}

}  // namespace

// ---- signatures ------------------------------------------------------------------------------

std::string HttpDate(int64_t unixTime) {
    std::time_t t = static_cast<std::time_t>(unixTime);
    std::tm tm{};
    // gmtime_r fills a local struct, so concurrent requests don't share the static buffer that
    // gmtime uses. The result is UTC, which the "GMT" suffix depends on.
    gmtime_r(&t, &tm);
    // Fixed English names, since strftime would follow the process locale. The order matches
    // tm_wday, where 0 is Sunday, and tm_mon below, where 0 is January.
    static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    char buf[64];
    std::snprintf(buf, sizeof buf, "%s, %02d %s %04d %02d:%02d:%02d GMT", kDays[tm.tm_wday], tm.tm_mday,
                  kMonths[tm.tm_mon], tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec);
    return buf;
}

std::string AliAuthorization(std::string_view accessId, std::string_view accessKey, std::string_view verb,
                             std::string_view contentMd5, std::string_view contentType, std::string_view date,
                             std::string_view canonicalOssHeaders, std::string_view resource) {
    // Empty fields still keep their line break, so positions never shift: a DELETE without MD5 or
    // type signs "DELETE\n\n\n", the date, "\n" and then the resource. The header block gets no
    // break of its own, because its lines bring theirs.
    std::string text = std::string(verb) + "\n" + std::string(contentMd5) + "\n" + std::string(contentType) +
                       "\n" + std::string(date) + "\n" + std::string(canonicalOssHeaders) +
                       std::string(resource);
    return "OSS " + std::string(accessId) + ":" + utility::Base64Encode(digest::HmacSha1(accessKey, text));
}

std::string CosAuthorization(std::string_view secretId, std::string_view secretKey, std::string_view method,
                             std::string_view path, std::vector<CosHeader> headers, int64_t start,
                             int64_t end) {
    // The headers were passed by value, so encoding and sorting here leave the caller's list as it
    // was. Names are lower-cased after encoding, which also lowers the hex digits of any escape in
    // them; values keep their case.
    for (auto& h : headers) {
        h.name = httpclient::UrlEncode(h.name);
        for (auto& c : h.name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        h.value = httpclient::UrlEncode(h.value);
    }
    // The service rebuilds the text from the header list, so names and pairs must follow one
    // sorted order. It also means callers may pass headers in any order.
    std::sort(headers.begin(), headers.end(),
              [](const CosHeader& a, const CosHeader& b) { return a.name < b.name; });
    std::string list, pairs;
    for (const auto& h : headers) {
        // The comma operator puts both separators under the one condition. Headers content-type
        // and host give the list "content-type;host" and the pairs "content-type=...&host=...".
        if (!list.empty()) list += ";", pairs += "&";
        list += h.name;
        pairs += h.name + "=" + h.value;
    }
    std::string m(method);
    for (auto& c : m) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // For start 1000 and end 1600 this is "1000;1600". The same text goes into the signing key,
    // the signed text and the final header, and the three must agree.
    std::string keyTime = std::to_string(start) + ";" + std::to_string(end);
    // The derived key is used below as its hex text, not as raw bytes; passing the raw digest on
    // would give another signature.
    std::string signKey = digest::Hex(digest::HmacSha1(secretKey, keyTime));
    // Method, path, URL parameters and headers each take one line. The lone "\n" is the empty
    // parameter line and matches the empty q-url-param-list in the result, so a request with query
    // parameters needs both changed.
    std::string httpString = m + "\n" + std::string(path) + "\n" + "\n" + pairs + "\n";
    // Only the SHA-1 of the request text enters the signed text, behind the algorithm name and the
    // validity period.
    std::string toSign = "sha1\n" + keyTime + "\n" + digest::Hex(digest::Sha1(httpString)) + "\n";
    std::string signature = digest::Hex(digest::HmacSha1(signKey, toSign));
    // The signing period and the key period are the same range here, so keyTime is written twice.
    return "q-sign-algorithm=sha1&q-ak=" + std::string(secretId) + "&q-sign-time=" + keyTime +
           "&q-key-time=" + keyTime + "&q-header-list=" + list +
           "&q-url-param-list=&q-signature=" + signature;
}

std::string CosContentType(std::string_view key) {
    if (key.ends_with(".xls") || key.ends_with(".xlsx")) return "application/vnd.ms-excel";
    return "image/jpg";
}

// ---- Aliyun ----------------------------------------------------------------------------------

AliOss AliOss::New(std::string endpoint, std::string bucket, std::string accessId, std::string accessKey) {
    const std::string type(kAliOss);
    if (!ValidHost(endpoint))
        throw Error(type, "aliOss: the endpoint \"" + endpoint + "\" is empty or not a host name");
    if (accessId.empty() || accessKey.empty())
        throw Error(type, "aliOss: the access key id or secret is empty");
    AliOss o;
    o.endpoint_ = std::move(endpoint);
    o.accessId_ = std::move(accessId);
    o.accessKey_ = std::move(accessKey);
    // The bucket name is taken as it is; PutObject and DeleteObject test it before each request.
    o.bucket_ = std::move(bucket);
    // Built after the moves above, so it must read the members: the parameters no longer hold
    // their text.
    o.bucketDomain_ = o.bucket_ + "." + o.endpoint_;
    return o;
}

std::string AliOss::PutObject(std::string_view key, std::string_view data) const {
    const std::string type(kAliOss);
    if (!ValidBucketName(bucket_)) throw Error(type, "aliOss: invalid bucket name \"" + bucket_ + "\"");
    CheckKey(type, key);
    // Taken once and used for both the Date header and the signature; two clock readings could
    // fall in different seconds and make them disagree. The content type below is shared for the
    // same reason.
    std::string date = HttpDate(NowUnix());
    std::string ctype = AliContentType(key);
    httpclient::Request req;
    req.method = "PUT";
    // The key is encoded for the URL only. The signed resource and the returned location use it
    // unencoded.
    req.url = "https://" + bucketDomain_ + "/" + httpclient::UrlEncode(key, true);
    req.body = std::string(data);
    req.headers = {
        {"Date", date},
        {"Content-Type", ctype},
        {"Authorization", AliAuthorization(accessId_, accessKey_, "PUT", "", ctype, date, "",
                                           "/" + bucket_ + "/" + std::string(key))},
    };
    Send(type, std::move(req), key);
    // Reached only after a 2xx answer, since Send throws otherwise.
    return "https://" + bucketDomain_ + "/" + std::string(key);
}

void AliOss::DeleteObject(std::string_view key) const {
    const std::string type(kAliOss);
    if (!ValidBucketName(bucket_)) throw Error(type, "aliOss: invalid bucket name \"" + bucket_ + "\"");
    CheckKey(type, key);
    std::string date = HttpDate(NowUnix());
    httpclient::Request req;
    req.method = "DELETE";
    req.url = "https://" + bucketDomain_ + "/" + httpclient::UrlEncode(key, true);
    // No body and no Content-Type are sent, so both the MD5 and the type field are signed as
    // empty.
    req.headers = {
        {"Date", date},
        {"Authorization", AliAuthorization(accessId_, accessKey_, "DELETE", "", "", date, "",
                                           "/" + bucket_ + "/" + std::string(key))},
    };
    Send(type, std::move(req), key);
}

// ---- Tencent ---------------------------------------------------------------------------------

std::string PutObject(model::Context&, std::string_view data, std::string_view key,
                      const adminForm::TencentOSS& cfg) {
    const std::string type(kTencentOss);
    CheckKey(type, key);
    std::string ctype = CosContentType(key);
    // CosRequest both signs and sends this header, so the type can't be altered without breaking
    // the signature. The body set afterwards is not part of the signature.
    httpclient::Request req = CosRequest(cfg, "PUT", key, {{"content-type", ctype}});
    req.body = std::string(data);
    Send(type, std::move(req), key);
    // The location holds the plain key, as in AliOss::PutObject, and not the encoded form used in
    // the request.
    std::string location = "https://" + CosHost(cfg) + "/" + std::string(key);
    utility::Info("上传成功，文件地址为：" + location);
    return location;
}

void DeleteObject(model::Context&, std::string_view key, const adminForm::TencentOSS& cfg) {
    const std::string type(kTencentOss);
    CheckKey(type, key);
    // With no extra headers, the host is the only one signed.
    Send(type, CosRequest(cfg, "DELETE", key, {}), key);
}

}  // namespace oss
