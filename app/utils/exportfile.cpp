#include "app/utils/exportfile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "utility/logger.h"
#include "xerror/xerror.h"

namespace exportfile {
namespace {

namespace fs = std::filesystem;

std::string ShopFolder(int64_t shopId) { return std::string(kFolder) + std::to_string(shopId) + "/"; }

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
    if (ec) throw std::runtime_error("create " + folder + ": " + ec.message());
    fs::permissions(kFolder, fs::perms::owner_all, fs::perm_options::replace, ec);
    return folder + std::string(name);
}

std::string Take(int64_t shopId, std::string_view name) {
    if (!ValidName(name)) throw xerror::NO_DATA;
    const std::string path = ShopFolder(shopId) + std::string(name);
    int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) throw xerror::NO_DATA;
        throw std::runtime_error("open " + path + ": " + std::strerror(errno));
    }
    // Removed before it is read: of two fetches at once only one gets it.
    if (::unlink(path.c_str()) != 0) {
        const int err = errno;
        ::close(fd);
        if (err == ENOENT) throw xerror::NO_DATA;
        throw std::runtime_error("remove " + path + ": " + std::strerror(err));
    }
    std::string bytes;
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            const int err = errno;
            ::close(fd);
            throw std::runtime_error("read " + path + ": " + std::strerror(err));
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
