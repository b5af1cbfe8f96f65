#include "app/utils/exportfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "utility/logger.h"
#include "xerror/plain.h"
#include "xerror/xerror.h"

namespace exportfile {
namespace {

namespace fs = std::filesystem;

std::string ShopFolder(int64_t shopId) { return std::string(kFolder) + std::to_string(shopId) + "/"; }

// A failure of the export folder: the detail (the path, the system's words) goes to the log, the
// reply reads a plain reason (code 1) that names neither.
[[noreturn]] void Fail(std::string_view reason, const std::string& detail) {
    utility::Error("export file: " + detail);
    throw xerror::PlainError(std::string(reason));
}
constexpr std::string_view kCannotSave = "导出文件无法保存";
constexpr std::string_view kCannotRead = "导出文件无法读取";

}  // namespace

bool ValidName(std::string_view name) {
    constexpr std::string_view ext = ".xlsx";
    if (name.size() != 32 + ext.size() || !name.ends_with(ext)) return false;
    for (char c : name.substr(0, 32))
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

std::string NewPath(int64_t shopId, std::string_view name) {
    if (!ValidName(name)) throw xerror::REQUEST_PARAMETER_WRONG;
    const std::string folder = ShopFolder(shopId);
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) Fail(kCannotSave, "create " + folder + ": " + ec.message());
    fs::permissions(kFolder, fs::perms::owner_all, fs::perm_options::replace, ec);
    return folder + std::string(name);
}

std::string Take(int64_t shopId, std::string_view name) {
    if (!ValidName(name)) throw xerror::NO_DATA;
    const std::string path = ShopFolder(shopId) + std::string(name);
    // Only a regular file the export wrote is handed out: a link or anything else in its place
    // is no export of the shop (answered as a missing one, logged).
    int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const int err = errno;
        if (err == ENOENT) throw xerror::NO_DATA;
        if (err == ELOOP) {
            utility::Error("export file: " + path + " is a symbolic link, not handed out");
            throw xerror::NO_DATA;
        }
        Fail(kCannotRead, "open " + path + ": " + std::strerror(err));
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        utility::Error("export file: " + path + " is not a regular file, not handed out");
        throw xerror::NO_DATA;
    }
    // Removed before it is read: of two fetches at once only one gets it.
    if (::unlink(path.c_str()) != 0) {
        const int err = errno;
        ::close(fd);
        if (err == ENOENT) throw xerror::NO_DATA;
        Fail(kCannotRead, "remove " + path + ": " + std::strerror(err));
    }
    std::string bytes;
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            const int err = errno;
            ::close(fd);
            Fail(kCannotRead, "read " + path + ": " + std::strerror(err));
        }
        if (n == 0) break;
        bytes.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    return bytes;
}

void Sweep() {
    std::error_code ec;
    if (!fs::exists(kFolder, ec)) return;
    const auto cutoff = fs::file_time_type::clock::now() - kExportLife;
    for (auto it = fs::recursive_directory_iterator(kFolder, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        std::error_code fe;
        if (!it->is_regular_file(fe) || fe) continue;
        auto written = it->last_write_time(fe);
        if (fe || written > cutoff) continue;
        if (!fs::remove(it->path(), fe) && fe)
            utility::Error("export sweep: remove " + it->path().string() + ": " + fe.message());
    }
    if (ec) utility::Error(std::string("export sweep: ") + kFolder + ": " + ec.message());
}

}  // namespace exportfile
