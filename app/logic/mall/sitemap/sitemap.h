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

    sSiteMap() = default;
    ~sSiteMap() override;
    sSiteMap(const sSiteMap&) = delete;
    sSiteMap& operator=(const sSiteMap&) = delete;

    std::string GenerateSiteMapXml(model::Context& ctx, int64_t shopId, const std::string& domain,
                                   const std::string& locale, int64_t viewId) override;
    std::optional<std::string> SiteMapFile(model::Context& ctx, int64_t shopId, const std::string& domain,
                                           const std::string& locale, int64_t viewId) override;

private:
    using Clock = std::chrono::steady_clock;
    using Key = std::tuple<int64_t, int64_t, std::string, std::string>;  // shop, view, domain, locale
    struct Document {
        uint64_t id = 0;  // names its file
        bool building = false;
        uint64_t builds = 0;         // builds finished, whatever their outcome
        std::exception_ptr failure;  // of the last build
        bool written = false;        // the file holds a whole document (of the build at builtAt)
        Clock::time_point builtAt, usedAt;
    };

    static void Write(model::Context& ctx, int64_t shopId, const std::string& domain,
                      const std::string& locale, int64_t viewId, sitemap::UrlSet& set);
    // The document's file, written anew: false when the file could not be written.
    static bool WriteFile(model::Context& ctx, int64_t shopId, const std::string& domain,
                          const std::string& locale, int64_t viewId, const std::string& path);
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
