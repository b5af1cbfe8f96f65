// sSiteMap: the sitemap over the shop's goods (read page by page with their view rows) and its
// published articles (IArticle::GetAllArticle); served documents are kept as files in a folder
// of the process's own under the temporary folder, removed with the unit.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "app/service/mall/sitemap.h"
#include "utility/sitemap/sitemap.h"

namespace logic::mall {

class sSiteMap : public service::mall::ISiteMap {
public:
    // Goods read per statement.
    static constexpr size_t kPageSize = 1000;
    // Documents kept at most (shops × views × spellings of their domain and locale); the one
    // used longest ago goes first.
    static constexpr size_t kMaxDocuments = 64;

    // `partUrls`: the addresses of one part document, and the goods count past which a shop is
    // served a sitemap index (at most the protocol's 50,000).
    explicit sSiteMap(size_t partUrls = sitemap::kMaxUrls);
    ~sSiteMap() override;
    sSiteMap(const sSiteMap&) = delete;
    sSiteMap& operator=(const sSiteMap&) = delete;

    std::string GenerateSiteMapXml(model::Context& ctx, int64_t shopId, const std::string& domain,
                                   const std::string& locale, int64_t viewId, int64_t part) override;
    std::optional<std::string> SiteMapFile(model::Context& ctx, int64_t shopId, const std::string& domain,
                                           const std::string& locale, int64_t viewId, int64_t part) override;
    int64_t Parts(model::Context& ctx, int64_t shopId, const std::string& locale, int64_t viewId) override;
    std::string IndexXml(const std::string& domain, const std::string& locale, int64_t parts) override;

private:
    using Clock = std::chrono::steady_clock;
    using Key = std::tuple<int64_t, int64_t, std::string, std::string, int64_t>;  // shop, view, domain, locale, part
    struct Document {
        uint64_t id = 0;  // names its file
        bool building = false;
        uint64_t builds = 0;         // builds finished, whatever their outcome
        std::exception_ptr failure;  // of the last build
        bool written = false;        // the file holds a whole document (of the build at builtAt)
        Clock::time_point builtAt, usedAt;
    };

    void Write(model::Context& ctx, int64_t shopId, const std::string& domain, const std::string& locale,
               int64_t viewId, int64_t part, sitemap::UrlSet& set) const;
    // The document's file, written anew: false when the file could not be written.
    bool WriteFile(model::Context& ctx, int64_t shopId, const std::string& domain, const std::string& locale,
                   int64_t viewId, int64_t part, const std::string& path);
    size_t UrlsOf(int64_t part) const { return part > 0 ? partUrls_ : sitemap::kMaxUrls; }

    size_t partUrls_;
    std::string PathLocked(const Document& d) const;
    bool FolderLocked();
    // Removes the files retired long enough ago, and the documents used longest ago (never
    // `keep`) beyond kMaxDocuments.
    void ForgetLocked(Clock::time_point now, const Document* keep);

    std::mutex mu_;
    std::condition_variable built_;
    std::string folder_;
    uint64_t serial_ = 0;
    std::map<Key, std::shared_ptr<Document>> documents_;
    // Files of forgotten documents, removed a while later (a request may still be about to
    // open one).
    std::vector<std::pair<std::string, Clock::time_point>> retired_;
};

}  // namespace logic::mall
