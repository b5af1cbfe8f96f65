// Object storage: bytes go to an Aliyun OSS bucket, a Tencent COS bucket or the server's own
// uploads folder (<serverRoot>/uploads/), as the business setting "oss" says at the time of
// the call. The caller records the location and the type with the file and hands the type back
// to Delete.
//
//   auto stored = oss::Upload(ctx, bytes, "123/2024-01-01/a.png", "a.png");
//   // stored.location "https://bkt.oss-cn-hangzhou.aliyuncs.com/123/2024-01-01/a.png", type "aliOss"
//   oss::Delete(ctx, "123/2024-01-01/a.png", stored.type);
//
// The clouds are reached over their REST interfaces, each request signed here; their secrets
// are sent only as signatures and never logged.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "app/form/adminForm/sysconfig.h"

namespace model {
class Context;
}

namespace oss {

inline constexpr std::string_view kAliOss = "aliOss";
inline constexpr std::string_view kTencentOss = "tencentOss";
inline constexpr std::string_view kLocal = "local";
// The service domain after the region in a COS bucket host.
inline constexpr std::string_view kCosDomain = "myqcloud.com";

// A failure of the storage (settings, network, the service's refusal, the file system), with
// the storage type that was tried.
class Error : public std::runtime_error {
public:
    Error(std::string type, const std::string& what) : std::runtime_error(what), type_(std::move(type)) {}
    const std::string& Type() const { return type_; }

private:
    std::string type_;
};

struct Stored {
    std::string location;
    std::string type;  // "aliOss", "tencentOss" or "local"
};

// Stores the bytes: under `key` in a bucket, or in the uploads folder under `name` (a fresh
// name when empty). A name holding "..", "/" or a NUL byte is refused with 2002
// REQUEST_PARAMETER_WRONG before anything is written.
Stored Upload(model::Context& ctx, std::string_view data, std::string_view key, std::string_view name);
// The storage Upload would use now: kAliOss, kTencentOss, or kLocal for any other setting.
std::string Type(model::Context& ctx);
// Deletes what Upload stored: the bucket key, or the local location (or bare name) in the
// uploads folder; a local path elsewhere is refused with 2002 REQUEST_PARAMETER_WRONG.
void Delete(model::Context& ctx, std::string_view keyOrPath, std::string_view type);

// An Aliyun bucket reached through one endpoint.
class AliOss {
public:
    // Throws Error when the endpoint, the bucket name or the keys cannot make a client.
    static AliOss New(std::string endpoint, std::string bucket, std::string accessId, std::string accessKey);
    // Stores the bytes under the key; answers "https://" + bucket + "." + endpoint + "/" + key.
    std::string PutObject(std::string_view key, std::string_view data) const;
    void DeleteObject(std::string_view key) const;
    const std::string& BucketDomain() const { return bucketDomain_; }

private:
    std::string endpoint_, accessId_, accessKey_, bucket_, bucketDomain_;
};

// Tencent COS: stores the bytes under the key and answers the object's URL; deletes a key.
std::string PutObject(model::Context& ctx, std::string_view data, std::string_view key,
                      const adminForm::TencentOSS& cfg);
void DeleteObject(model::Context& ctx, std::string_view key, const adminForm::TencentOSS& cfg);

// Writes the bytes to <serverRoot>/uploads/<name>; answers "./<serverRoot>/uploads/<name>".
std::string putLocal(std::string_view data, std::string_view name);

// The local uploads folder with its final "/": "./<serverRoot>/uploads/", or
// "<serverRoot>/uploads/" when the setting names an absolute folder.
std::string UploadsFolder();

// The public address of a file stored locally: `server.domain` (one trailing "/" dropped) in
// front of the location, whose first "./<serverRoot>/uploads/" (or "<serverRoot>/uploads/")
// becomes "/uploads/".
std::string LocalAddress(std::string_view location);

// ---- request signatures (public for their tests) ------------------------------------------

// Aliyun OSS header signature: "OSS <id>:" + base64 HMAC-SHA1 of verb, Content-MD5,
// Content-Type, Date (each followed by a line break), the x-oss-* headers as sorted
// "name:value\n" lines and the resource "/bucket/key".
std::string AliAuthorization(std::string_view accessId, std::string_view accessKey, std::string_view verb,
                             std::string_view contentMd5, std::string_view contentType, std::string_view date,
                             std::string_view canonicalOssHeaders, std::string_view resource);

// Tencent COS signature (algorithm sha1) of a request with the given lower-case signed headers
// and no URL parameters, valid from `start` to `end` (Unix seconds).
struct CosHeader {
    std::string name;  // lower case
    std::string value;
};
std::string CosAuthorization(std::string_view secretId, std::string_view secretKey, std::string_view method,
                             std::string_view path, std::vector<CosHeader> headers, int64_t start,
                             int64_t end);

// The media type a COS object is stored with: application/vnd.ms-excel for .xls and .xlsx,
// image/jpg for every other key.
std::string CosContentType(std::string_view key);

// RFC 1123 date in GMT of a Unix time ("Thu, 17 Nov 2005 18:49:58 GMT").
std::string HttpDate(int64_t unixTime);

}  // namespace oss
