/*
 * Chooses where files are stored and handles the local uploads folder itself. Upload reads the
 * current settings and hands the bytes to Aliyun, Tencent or putLocal, returning the location
 * together with the type used. Delete goes by the type its caller passes, not by the current
 * setting, so that type has to be kept with the file. Local names pass CheckName before they are
 * joined to the folder, for writing and for removal alike.
 */
#include "app/service/oss/oss.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "app/model/context.h"
#include "app/service/admin/config.h"
#include "utility/cfgutil/cfgutil.h"
#include "utility/guid.h"
#include "xerror/xerror.h"

namespace oss {
namespace {

[[noreturn]] void RefuseName() {
    throw xerror::Error(xerror::REQUEST_PARAMETER_WRONG.Code(),
                        "REQUEST_PARAMETER_WRONG::the file name must not hold \"..\", \"/\" or a NUL byte");
}

// A local file name: one plain path element.
void CheckName(std::string_view name) {
    // ".." is refused anywhere in the name, so "a..b" fails as well. The NUL test matters because
    // the system calls stop at the first NUL and would act on a shorter name.
    if (name.empty() || name == "." || name.find("..") != std::string_view::npos ||
        name.find('/') != std::string_view::npos || name.find('\0') != std::string_view::npos)
        RefuseName();
}

}  // namespace

std::string UploadsFolder() {
    std::string root;
    try {
        root = cfgutil::Get("server.serverRoot");
    } catch (const std::exception& e) {
        throw Error(std::string(kLocal), std::string("local: ") + e.what());
    }
    // The folder is relative to the working directory unless the setting names an absolute one.
    if (!root.empty() && root.front() == '/') return root + "/uploads/";
    // A root of "data" gives "./data/uploads/", and "/srv/app" gives "/srv/app/uploads/".
    return "./" + root + "/uploads/";
}

std::string LocalAddress(std::string_view location) {
    std::string domain = cfgutil::Get("server.domain");
    // The replacement text starts with "/", so a slash kept here would be doubled.
    if (!domain.empty() && domain.back() == '/') domain.pop_back();
    std::string local(location);
    const std::string root = cfgutil::Get("server.serverRoot");
    std::string prefix = "./" + root + "/uploads/";
    auto at = local.find(prefix);
    if (at == std::string::npos) {
        // A server root given as an absolute folder stores paths without the "./".
        prefix = root + "/uploads/";
        at = local.find(prefix);
    }
    // With root "data", "./data/uploads/x.png" becomes the domain plus "/uploads/x.png". A
    // location holding neither prefix is appended to the domain unchanged.
    if (at != std::string::npos) local.replace(at, prefix.size(), "/uploads/");
    return domain + local;
}

namespace {

// Reads errno, so it must be called right after the failing call, before another one can overwrite
// it.
std::string Errno(const std::string& what, const std::string& path) {
    return "local: " + what + " " + path + ": " + std::strerror(errno);
}

std::optional<adminForm::SysOssConfig> Settings(model::Context& ctx) {
    // A failed read is an error and not the same as no stored settings, which comes back as an
    // empty optional and lets Upload and Type fall back to local. The error's type is empty
    // because no storage has been chosen yet.
    auto s = service::admin::Config().Oss(ctx);
    if (!s.ok()) throw Error("", "the oss settings cannot be read: " + s.error);
    return s.value;
}

}  // namespace

std::string putLocal(std::string_view data, std::string_view name) {
    std::string fileName = name.empty() ? utility::NewReqId() : std::string(name);
    CheckName(fileName);
    const std::string type(kLocal);
    std::string folder = UploadsFolder();
    // With an error_code the call reports failure through ec instead of throwing, so it can be
    // turned into Error. A folder that already exists is no failure.
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) throw Error(type, "local: create " + folder + ": " + ec.message());
    std::string path = folder + fileName;
    // Never through a link planted in the folder.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) throw Error(type, Errno("create", path));
    // write may take fewer bytes than asked, so the loop goes on from what was accepted: after
    // 4096 of 10000 bytes, the next call offers the remaining 5904. Empty data skips the loop and
    // leaves an empty file.
    size_t done = 0;
    while (done < data.size()) {
        ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0) {
            // Interrupted by a signal before anything was written; done is unchanged, so the same
            // range is tried again.
            if (errno == EINTR) continue;
            // The message is built before close, which may change errno.
            std::string err = Errno("write", path);
            ::close(fd);
            throw Error(type, err);
        }
        done += static_cast<size_t>(n);
    }
    // Some file systems report a delayed write error only at close, so success is claimed only
    // after it.
    if (::close(fd) != 0) throw Error(type, Errno("close", path));
    return path;
}

std::string Type(model::Context& ctx) {
    auto cfg = Settings(ctx);
    std::string type = cfg ? cfg->OSSType : std::string();
    // Missing settings and unknown values both count as local, the same fallback Upload uses.
    return type == kAliOss || type == kTencentOss ? type : std::string(kLocal);
}

Stored Upload(model::Context& ctx, std::string_view data, std::string_view key, std::string_view name) {
    auto cfg = Settings(ctx);
    std::string type = cfg ? cfg->OSSType : std::string();
    if (type == kAliOss) {
        // Reading cfg needs no further check: type can equal a cloud name only when the settings
        // were present.
        const auto& a = cfg->AliOss;
        auto client = AliOss::New(a.Endpoint, a.Bucket, a.AccessKeyId, a.AccessKeySecret);
        return {client.PutObject(key, data), type};
    }
    if (type == kTencentOss) return {PutObject(ctx, data, key, cfg->TencentOss), type};
    // Only here does name matter; the buckets use key. The literal "local" is returned instead of
    // the setting's own text, so Delete gets a type it knows.
    return {putLocal(data, name), std::string(kLocal)};
}

void Delete(model::Context& ctx, std::string_view keyOrPath, std::string_view type) {
    auto cfg = Settings(ctx);
    if (type == kAliOss || type == kTencentOss) {
        // Unlike Upload there is no fallback to local: the object lies in a bucket, which can't be
        // reached without its settings.
        if (!cfg)
            throw Error(std::string(type), std::string(type) + ": no object storage settings are stored");
        if (type == kAliOss) {
            const auto& a = cfg->AliOss;
            AliOss::New(a.Endpoint, a.Bucket, a.AccessKeyId, a.AccessKeySecret).DeleteObject(keyOrPath);
        } else {
            DeleteObject(ctx, keyOrPath, cfg->TencentOss);
        }
        return;
    }
    // Local: only a file directly in the uploads folder, named by its location or bare name.
    std::string folder = UploadsFolder();
    std::string_view name = keyOrPath;
    // "./data/uploads/a.png" is cut to "a.png", and a bare "a.png" stays as it is. A path to some
    // other folder keeps its "/" and is refused by CheckName.
    if (name.starts_with(folder)) name.remove_prefix(folder.size());
    CheckName(name);
    std::string path = folder + std::string(name);
    // A file that is already gone is an error too, so a second Delete of the same name throws.
    if (::unlink(path.c_str()) != 0) throw Error(std::string(kLocal), Errno("remove", path));
}

}  // namespace oss
