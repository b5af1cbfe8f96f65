/*
 * Builds a shop's sitemap XML and hands it out either as a string or as the path of a file cached
 * on disk. Write feeds addresses to a UrlSet in a fixed order, which is what lets numbered parts
 * continue one another. GenerateSiteMapXml collects them in memory, while WriteFile sends them to
 * a file. SiteMapFile fronts the files: under mu_ it finds or creates the Document for its key,
 * then builds with the lock released while other requests for that key wait on built_. Methods
 * whose names end in Locked expect the caller to hold mu_.
 */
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
#include "db/error.h"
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
    // Index 10 is the gap after the ten characters of YYYY-MM-DD. Nothing here converts the zone,
    // so the appended Z relies on Format yielding UTC.
    std::string s = t.Format();
    s[10] = 'T';
    return s + "Z";
}

// A file that cannot be written (not a fault of the request).
class FileTrouble : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Reads errno, so call it straight after the failed system call, before another call can overwrite
// it.
std::string ErrnoText(const std::string& what, const std::string& path) {
    return what + " " + path + ": " + std::strerror(errno);
}

}  // namespace

// An empty folder_ means no document file was ever asked for or the folder could not be made. The
// error_code overload keeps filesystem errors from being thrown out of the destructor.
sSiteMap::~sSiteMap() {
    if (folder_.empty()) return;
    std::error_code ec;
    std::filesystem::remove_all(folder_, ec);
}

// The lower bound of 2 keeps Parts from dividing by zero and gives each part after the first a
// skip of at least 2, which Write needs to look up the good it resumes after.
sSiteMap::sSiteMap(size_t partUrls) : partUrls_(std::clamp<size_t>(partUrls, 2, sitemap::kMaxUrls)) {}

namespace {

std::string SiteBase(const std::string& domain, const std::string& locale) {
    std::string base = "https://" + domain;
    if (locale != "en-US") base += "/" + sitemap::EscapePath(locale);
    return base;
}

}  // namespace

void sSiteMap::Write(model::Context& ctx, int64_t shopId, const std::string& domain, const std::string& locale,
                     int64_t viewId, int64_t part, sitemap::UrlSet& set) const {
    const std::string base = SiteBase(domain, locale);
    const std::string lastmod = Rfc3339(utility::DateTime::Now());
    // The addresses in list order (home, goods, articles); a part skips those of the parts
    // before it.
    const size_t skip = part > 0 ? static_cast<size_t>(part - 1) * partUrls_ : 0;
    // Counts the addresses passed so far, skipped ones included. add returns true for a skipped
    // address, so callers stop only when the set itself refuses one.
    size_t at = 0;
    auto add = [&](const sitemap::Entry& e) { return at++ < skip || set.Add(e); };

    add({base, lastmod, "daily", kPriority, std::nullopt});
    // The goods of the parts before, skipped along the index of the shop's goods.
    std::optional<int64_t> after;
    bool goodsLeft = true;
    // The home page takes one of the skipped places, so skip - 1 goods came before. With 1000
    // addresses per part, part 2 skips home and 999 goods, and resumes after the good at offset
    // 998, the last one of part 1.
    if (skip > 1) {
        const auto goods = static_cast<size_t>(db::Mapped([&] { return dao::MallGoods.CountOfShop(ctx, shopId); }));
        // The goods all fall in earlier parts, so only the rest of the skip is left for articles.
        // With 1000 per part and 1500 goods, part 3 skips 2000: at becomes 1501 and the first 499
        // articles are passed over.
        if (skip - 1 >= goods) {
            at += goods;
            goodsLeft = false;
        } else {
            after = db::Mapped([&] { return dao::MallGoods.GoodIdAt(ctx, shopId, static_cast<int64_t>(skip - 2)); });
            // The database lookup has already done the skipping, so the next good must count as
            // the first one to list.
            at = skip;
            goodsLeft = after.has_value();  // none: goods went meanwhile
            if (!goodsLeft) at = 1 + goods;
        }
    }
    if (goodsLeft)
        dao::MallGoods.EachGoodByShopIdViewId(
            ctx, shopId, viewId, kPageSize,
            [&](std::vector<entity::MallGoods>& goods) {
                for (const auto& g : goods) {
                    std::string loc = base + "/p/" + std::to_string(g.GoodId) + "/" + sitemap::EscapePath(g.Slug);
                    if (!add({std::move(loc), lastmod, "weekly", kPriority, sitemap::Image{g.ImageUrl, g.Title}}))
                        return false;
                }
                return true;
            },
            after);
    if (!set.Cut()) {
        std::vector<entity::MallArticlesSub> articles;
        try {
            service::mall::Article().GetAllArticle(ctx, shopId, viewId, locale, &articles);
        } catch (const std::exception&) {
            // The articles read before the failure are listed.
        }
        for (const auto& a : articles)
            if (!add({base + "/a/" + std::to_string(a.ArticleId), lastmod, "weekly", kPriority, std::nullopt})) break;
    }
    // A full set is normal for a numbered part, since the next part carries on from there. For
    // part 0 it means addresses were left out, hence the log line.
    if (set.Cut() && part == 0)
        utility::Info("sitemap of shop " + std::to_string(shopId) + " cut at " + std::to_string(set.Count()) +
                      " addresses");
}

std::string sSiteMap::GenerateSiteMapXml(model::Context& ctx, int64_t shopId, const std::string& domain,
                                         const std::string& locale, int64_t viewId, int64_t part) {
    // Part 0 is the entry document: an index when Parts reports any, otherwise the whole list.
    // Other numbers go straight to Write and are not checked against Parts.
    if (part == 0)
        if (int64_t parts = Parts(ctx, shopId, locale, viewId); parts > 0) return IndexXml(domain, locale, parts);
    sitemap::UrlSet set(UrlsOf(part));
    Write(ctx, shopId, domain, locale, viewId, part, set);
    return set.Finish();
}

int64_t sSiteMap::Parts(model::Context& ctx, int64_t shopId, const std::string& locale, int64_t viewId) {
    const auto goods = db::Mapped([&] { return dao::MallGoods.CountOfShop(ctx, shopId); });
    // Zero means the shop gets a single document. Only goods decide this, so a smaller shop is
    // answered without reading its articles.
    if (goods <= static_cast<int64_t>(partUrls_)) return 0;
    std::vector<entity::MallArticlesSub> articles;
    try {
        service::mall::Article().GetAllArticle(ctx, shopId, viewId, locale, &articles);
    } catch (const std::exception&) {
        // As the documents list them: the articles read before the failure.
    }
    // The 1 is the home page, and the division rounds up: 120,000 goods and 500 articles make
    // 120,501 addresses, which at 50,000 per part gives 3 parts.
    const auto urls = static_cast<size_t>(1 + goods) + articles.size();
    return static_cast<int64_t>((urls + partUrls_ - 1) / partUrls_);
}

std::string sSiteMap::IndexXml(const std::string& domain, const std::string& locale, int64_t parts) {
    const std::string base = SiteBase(domain, locale);
    const std::string lastmod = Rfc3339(utility::DateTime::Now());
    std::string doc =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <sitemapindex "
        "xmlns=\"http://www.sitemaps.org/schemas/sitemap/0.9\">";
    // Pages are numbered from 1 because part 0 is the index itself.
    for (int64_t n = 1; n <= parts; ++n)
        doc += "<sitemap><loc>" + sitemap::EscapeXml(sitemap::NormalizeUrl(base + "/sitemap.xml?page=" + std::to_string(n))) +
               "</loc><lastmod>" + lastmod + "</lastmod></sitemap>";
    return doc + "</sitemapindex>";
}

// Writes beside the target and renames at the end, so a reader opening path finds the previous
// document or the new one, never half of one. File trouble is logged and returned as false; other
// exceptions, such as those from the database, remove the partial file and reach the caller.
bool sSiteMap::WriteFile(model::Context& ctx, int64_t shopId, const std::string& domain,
                         const std::string& locale, int64_t viewId, int64_t part, const std::string& path) {
    const std::string partial = path + ".part";
    int fd = ::open(partial.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        utility::Error("sitemap: " + ErrnoText("cannot create", partial));
        return false;
    }
    bool ok = false;
    try {
        auto sink = [&](std::string_view piece) {
            // write may accept only some of the bytes, so the loop drops what was taken and sends
            // the rest; an interrupted call is simply repeated.
            while (!piece.empty()) {
                ssize_t n = ::write(fd, piece.data(), piece.size());
                if (n < 0 && errno == EINTR) continue;
                if (n <= 0) throw FileTrouble(ErrnoText("cannot write", partial));
                piece.remove_prefix(static_cast<size_t>(n));
            }
        };
        // Part 0 of a shop past the part size is its index (the count is read by the one build).
        const int64_t parts = part == 0 ? Parts(ctx, shopId, locale, viewId) : 0;
        if (parts > 0) {
            sink(IndexXml(domain, locale, parts));
        } else {
            sitemap::UrlSet set(sink, UrlsOf(part));
            Write(ctx, shopId, domain, locale, viewId, part, set);
            set.Finish();
        }
        // close can report a write error that came late, so it is checked before the rename. fd
        // becomes -1 either way, because closing it again could hit a descriptor another thread
        // has just been given.
        if (::close(fd) != 0) {
            fd = -1;
            throw FileTrouble(ErrnoText("cannot write", partial));
        }
        fd = -1;
        if (std::rename(partial.c_str(), path.c_str()) != 0) throw FileTrouble(ErrnoText("cannot rename", partial));
        ok = true;
    } catch (const FileTrouble& e) {
        utility::Error(std::string("sitemap: ") + e.what());
    } catch (...) {
        if (fd >= 0) ::close(fd);
        ::unlink(partial.c_str());
        throw;
    }
    if (fd >= 0) ::close(fd);
    if (!ok) ::unlink(partial.c_str());
    return ok;
}

// The name uses the serial id, not the domain or locale, so request text stays out of the path. A
// document forgotten and created again gets a new id, so removing its retired file cannot touch
// the new one.
std::string sSiteMap::PathLocked(const Document& d) const {
    return folder_ + "/sitemap-" + std::to_string(d.id) + ".xml";
}

bool sSiteMap::FolderLocked() {
    if (!folder_.empty()) return true;
    std::error_code ec;
    // mkdtemp replaces the trailing X characters in place, which is why the pattern is a mutable
    // string. folder_ is set only on success, so a later request tries again after a failure.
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
    // No timer runs this: retired files go when a later request arrives. One retired 59 seconds
    // ago stays, one retired 60 seconds ago is unlinked.
    std::erase_if(retired_, [&](const auto& r) {
        if (now - r.second < kRetiredFor) return false;
        ::unlink(r.first.c_str());
        return true;
    });
    // Documents being built are passed over because their builder still needs them, so the map can
    // stay above the limit for a while.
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
                                                 int64_t viewId, int64_t part) {
    // A negative setting counts as 0, and with 0 no finished file is fresh enough to reuse.
    const auto lifetime = std::chrono::seconds(
        std::max<int64_t>(0, cfgutil::GetInt("sitemap.cacheSeconds", kDefaultCacheSeconds)));
    std::unique_lock lk(mu_);
    if (!FolderLocked()) return std::nullopt;
    auto now = Clock::now();
    auto& slot = documents_[Key{shopId, viewId, domain, locale, part}];
    if (!slot) {
        slot = std::make_shared<Document>();
        slot->id = ++serial_;
    }
    // This copy keeps the Document alive while the lock is released, even if another request drops
    // it from the map.
    std::shared_ptr<Document> d = slot;
    d->usedAt = now;
    ForgetLocked(now, d.get());
    if (d->building) {
        // Another request builds it: its outcome is this request's.
        uint64_t seen = d->builds;
        // Waits for the counter to move, not for building to clear: another build could start
        // before this thread wakes and set the flag again.
        built_.wait(lk, [&] { return d->builds != seen; });
        if (d->failure) std::rethrow_exception(d->failure);
        return d->written ? std::optional(PathLocked(*d)) : std::nullopt;
    }
    if (d->written && now - d->builtAt < lifetime) return PathLocked(*d);
    // Set before unlocking, so that requests for the same key wait and ForgetLocked leaves the
    // entry alone. The lock is then released so that slow database and disk work does not hold up
    // other documents.
    d->building = true;
    const std::string path = PathLocked(*d);
    lk.unlock();
    std::exception_ptr failure;
    bool written = false;
    try {
        written = WriteFile(ctx, shopId, domain, locale, viewId, part, path);
    } catch (...) {
        // The exception is held back until the state is updated and the waiters are notified;
        // leaving here at once would keep building set and the waiters blocked.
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
