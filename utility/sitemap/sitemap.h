// A sitemap document (sitemaps protocol 0.9 with the image extension) written as one line per
// document part: the declaration and the `urlset` tag, then every entry without indentation or
// line breaks, then the closing tag. Texts are XML-escaped; locations are given as URLs and
// written normalised (see NormalizeUrl).
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace sitemap {

// The protocol's limits of one document.
inline constexpr size_t kMaxUrls = 50000;
inline constexpr size_t kMaxBytes = 50000000;

// Text for an XML element or attribute: & < > " ' as entities; characters XML 1.0 does not
// allow (C0 controls other than tab, line feed and carriage return) are left out.
std::string EscapeXml(std::string_view text);

// A URL with every byte that may not stand in one percent-encoded as "%XX" (UTF-8 bytes of
// non-ASCII letters, blanks, controls, " < > \ ^ ` { | }, and a "%" that starts no escape);
// the URL's own delimiters and existing escapes are kept.
std::string NormalizeUrl(std::string_view url);

// Text that goes into a URL path: as NormalizeUrl, and "?" and "#" encoded as well so that
// the text cannot start a query or a fragment.
std::string EscapePath(std::string_view text);

struct Image {
    std::string loc;
    std::string title;
};

struct Entry {
    std::string loc;
    std::string lastmod;     // RFC 3339
    std::string changefreq;  // "daily", "weekly", ...
    std::string priority;    // "0.5"
    std::optional<Image> image;
};

class UrlSet {
public:
    // Takes the document in pieces, in order, as it is written.
    using Sink = std::function<void(std::string_view piece)>;

    // The document is held until Finish answers it.
    explicit UrlSet(size_t maxUrls = kMaxUrls, size_t maxBytes = kMaxBytes);
    // The document goes to the sink in pieces of about kPieceBytes: no more is held at once.
    explicit UrlSet(Sink sink, size_t maxUrls = kMaxUrls, size_t maxBytes = kMaxBytes);
    static constexpr size_t kPieceBytes = 64 * 1024;

    // Adds the entry; false (and nothing added) once the document holds maxUrls entries or
    // the entry would make the finished document longer than maxBytes.
    bool Add(const Entry& entry);
    size_t Count() const { return count_; }
    // Whether an entry was refused.
    bool Cut() const { return cut_; }
    // The finished document (with a sink: its last piece goes there and the answer is empty);
    // the set stays usable for nothing else afterwards.
    std::string Finish();
    // The length of the document written so far.
    size_t Bytes() const { return given_ + doc_.size(); }

private:
    Sink sink_;
    size_t maxUrls_;
    size_t maxBytes_;
    size_t count_ = 0;
    size_t given_ = 0;  // bytes passed to the sink
    bool cut_ = false;
    std::string doc_;
};

}  // namespace sitemap
