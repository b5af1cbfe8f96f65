#include "app/logic/mall/sitemap/sitemap.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "app/dao/mall_goods.h"
#include "app/service/mall/article.h"
#include "utility/cfgutil/cfgutil.h"
#include "utility/datetime.h"
#include "utility/logger.h"

namespace logic::mall {
namespace {

constexpr const char* kPriority = "0.5";
constexpr int64_t kDefaultCacheSeconds = 60;
// How long the file of a forgotten document stays: a request given its path opens it at once.
constexpr auto kRetiredFor = std::chrono::seconds(60);

// RFC 3339 in UTC: "YYYY-MM-DDThh:mm:ssZ".
std::string Rfc3339(const utility::DateTime& t) {
    std::string s = t.Format();
    s[10] = 'T';
    return s + "Z";
}

// A file that cannot be written (not a fault of the request).
class FileTrouble : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

std::string ErrnoText(const std::string& what, const std::string& path) {
    return what + " " + path + ": " + std::strerror(errno);
}

}  // namespace

sSiteMap::~sSiteMap() {
    if (folder_.empty()) return;
    std::error_code ec;
    std::filesystem::remove_all(folder_, ec);
}

void sSiteMap::Write(model::Context& ctx, int64_t shopId, const std::string& domain,
                     const std::string& locale, int64_t viewId, sitemap::UrlSet& set) {
    std::string base = "https://" + domain;
    if (locale != "en-US") base += "/" + sitemap::EscapePath(locale);
    const std::string lastmod = Rfc3339(utility::DateTime::Now());

    set.Add({base, lastmod, "daily", kPriority, std::nullopt});
    dao::MallGoods.EachGoodByShopIdViewId(
        ctx, shopId, viewId, kPageSize, [&](std::vector<entity::MallGoods>& goods) {
            for (const auto& g : goods) {
                std::string loc = base + "/p/" + std::to_string(g.GoodId) + "/" + sitemap::EscapePath(g.Slug);
                if (!set.Add(
                        {std::move(loc), lastmod, "weekly", kPriority, sitemap::Image{g.ImageUrl, g.Title}}))
                    return false;
            }
            return true;
        });
    if (!set.Cut()) {
        std::vector<entity::MallArticlesSub> articles;
        try {
            service::mall::Article().GetAllArticle(ctx, shopId, viewId, locale, &articles);
        } catch (const std::exception&) {
            // The articles read before the failure are listed.
        }
        for (const auto& a : articles)
            if (!set.Add(
                    {base + "/a/" + std::to_string(a.ArticleId), lastmod, "weekly", kPriority, std::nullopt}))
                break;
    }
    if (set.Cut())
        utility::Info("sitemap of shop " + std::to_string(shopId) + " cut at " + std::to_string(set.Count()) +
                      " addresses");
}

std::string sSiteMap::GenerateSiteMapXml(model::Context& ctx, int64_t shopId, const std::string& domain,
                                         const std::string& locale, int64_t viewId) {
    sitemap::UrlSet set;
    Write(ctx, shopId, domain, locale, viewId, set);
    return set.Finish();
}

bool sSiteMap::WriteFile(model::Context& ctx, int64_t shopId, const std::string& domain,
                         const std::string& locale, int64_t viewId, const std::string& path) {
    const std::string part = path + ".part";
    int fd = ::open(part.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        utility::Error("sitemap: " + ErrnoText("cannot create", part));
        return false;
    }
    bool ok = false;
    try {
        sitemap::UrlSet set([&](std::string_view piece) {
            while (!piece.empty()) {
                ssize_t n = ::write(fd, piece.data(), piece.size());
                if (n < 0 && errno == EINTR) continue;
                if (n <= 0) throw FileTrouble(ErrnoText("cannot write", part));
                piece.remove_prefix(static_cast<size_t>(n));
            }
        });
        Write(ctx, shopId, domain, locale, viewId, set);
        set.Finish();
        if (::close(fd) != 0) {
            fd = -1;
            throw FileTrouble(ErrnoText("cannot write", part));
        }
        fd = -1;
        if (std::rename(part.c_str(), path.c_str()) != 0) throw FileTrouble(ErrnoText("cannot rename", part));
        ok = true;
    } catch (const FileTrouble& e) {
        utility::Error(std::string("sitemap: ") + e.what());
    } catch (...) {
        if (fd >= 0) ::close(fd);
        ::unlink(part.c_str());
        throw;
    }
    if (fd >= 0) ::close(fd);
    if (!ok) ::unlink(part.c_str());
    return ok;
}

std::string sSiteMap::PathLocked(const Document& d) const {
    return folder_ + "/sitemap-" + std::to_string(d.id) + ".xml";
}

bool sSiteMap::FolderLocked() {
    if (!folder_.empty()) return true;
    std::error_code ec;
    std::string pattern = (std::filesystem::temp_directory_path(ec) / "tarvo-sitemap-XXXXXX").string();
    if (ec || ::mkdtemp(pattern.data()) == nullptr) {
        utility::Error("sitemap: no folder for the documents under the temporary folder: " +
                       (ec ? ec.message() : std::string(std::strerror(errno))));
        return false;
    }
    folder_ = pattern;
    return true;
}

void sSiteMap::ForgetLocked(Clock::time_point now, const Document* keep) {
    std::erase_if(retired_, [&](const auto& r) {
        if (now - r.second < kRetiredFor) return false;
        ::unlink(r.first.c_str());
        return true;
    });
    while (documents_.size() > kMaxDocuments) {
        auto oldest = documents_.end();
        for (auto it = documents_.begin(); it != documents_.end(); ++it)
            if (!it->second->building && it->second.get() != keep &&
                (oldest == documents_.end() || it->second->usedAt < oldest->second->usedAt))
                oldest = it;
        if (oldest == documents_.end()) return;  // every other one is being built
        if (oldest->second->written) retired_.emplace_back(PathLocked(*oldest->second), now);
        documents_.erase(oldest);
    }
}

std::optional<std::string> sSiteMap::SiteMapFile(model::Context& ctx, int64_t shopId,
                                                 const std::string& domain, const std::string& locale,
                                                 int64_t viewId) {
    const auto lifetime = std::chrono::seconds(
        std::max<int64_t>(0, cfgutil::GetInt("sitemap.cacheSeconds", kDefaultCacheSeconds)));
    std::unique_lock lk(mu_);
    if (!FolderLocked()) return std::nullopt;
    auto now = Clock::now();
    auto& slot = documents_[Key{shopId, viewId, domain, locale}];
    if (!slot) {
        slot = std::make_shared<Document>();
        slot->id = ++serial_;
    }
    std::shared_ptr<Document> d = slot;
    d->usedAt = now;
    ForgetLocked(now, d.get());
    if (d->building) {
        // Another request builds it: its outcome is this request's.
        uint64_t seen = d->builds;
        built_.wait(lk, [&] { return d->builds != seen; });
        if (d->failure) std::rethrow_exception(d->failure);
        return d->written ? std::optional(PathLocked(*d)) : std::nullopt;
    }
    if (d->written && now - d->builtAt < lifetime) return PathLocked(*d);
    d->building = true;
    const std::string path = PathLocked(*d);
    lk.unlock();
    std::exception_ptr failure;
    bool written = false;
    try {
        written = WriteFile(ctx, shopId, domain, locale, viewId, path);
    } catch (...) {
        failure = std::current_exception();
    }
    lk.lock();
    d->building = false;
    ++d->builds;
    d->failure = failure;
    if (written) {
        // A build that fails leaves the file of the one before (replaced only as a whole).
        d->written = true;
        d->builtAt = Clock::now();
    }
    built_.notify_all();
    if (failure) std::rethrow_exception(failure);
    return written ? std::optional(path) : std::nullopt;
}

}  // namespace logic::mall
