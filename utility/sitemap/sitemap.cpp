/*
 * Builds a sitemap document entry by entry within a limit on URLs and one on bytes. The
 * constructor writes the head, Add appends one url element or refuses it, and Finish writes the
 * closing tag, so Finish is called once, after the last Add. Without a sink the whole document
 * gathers in doc_ and Finish returns it; with one, doc_ is handed over in pieces and given_ counts
 * the bytes already passed on.
 */
#include "utility/sitemap/sitemap.h"

#include <cstring>

namespace sitemap {
namespace {

constexpr std::string_view kHead =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?> "
    "<urlset xmlns=\"http://www.sitemaps.org/schemas/sitemap/0.9\""
    " xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\""
    " xsi:schemaLocation=\"http://www.sitemaps.org/schemas/sitemap/0.9"
    " http://www.sitemaps.org/schemas/sitemap/0.9/sitemap.xsd\""
    " xmlns:image=\"http://www.google.com/schemas/sitemap-image/1.1\""
    " xmlns:video=\"http://www.google.com/schemas/sitemap-video/1.1\""
    " xmlns:geo=\"http://www.google.com/geo/schemas/sitemap/1.0\""
    " xmlns:news=\"http://www.google.com/schemas/sitemap-news/0.9\""
    " xmlns:mobile=\"http://www.google.com/schemas/sitemap-mobile/1.0\""
    " xmlns:pagemap=\"http://www.google.com/schemas/sitemap-pagemap/1.0\""
    " xmlns:xhtml=\"http://www.w3.org/1999/xhtml\" >";
constexpr std::string_view kTail = "</urlset>";

bool IsHex(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }

// Characters a URL holds as they are: unreserved ones and the delimiters of RFC 3986.
bool InUrl(unsigned char c) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
    // strchr also finds the terminating zero of its list, so a zero byte has to be ruled out
    // first.
    return c != 0 && std::strchr("-._~:/?#[]@!$&'()*+,;=", c) != nullptr;
}

std::string Encode(std::string_view text, std::string_view alsoEncoded) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        auto c = static_cast<unsigned char>(text[i]);
        // An existing escape is kept, so encoding twice changes nothing more: "%20" stays, while
        // the lone percent sign in "100%" becomes "%25".
        bool escape = c == '%' && i + 2 < text.size() && IsHex(text[i + 1]) && IsHex(text[i + 2]);
        if (escape || (InUrl(c) && alsoEncoded.find(static_cast<char>(c)) == std::string_view::npos)) {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            // The high four bits come first: a space, 0x20, is written as "%20".
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 15]);
        }
    }
    return out;
}

// The value is appended untouched, so the caller must have escaped it.
void Element(std::string& out, std::string_view name, std::string_view escaped) {
    out.append("<").append(name).append(">").append(escaped).append("</").append(name).append(">");
}

}  // namespace

std::string EscapeXml(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char ch : text) {
        auto c = static_cast<unsigned char>(ch);
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&apos;"; break;
            default:
                // XML 1.0 does not allow these control characters even when escaped, so they are
                // dropped.
                if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') break;
                out.push_back(ch);
        }
    }
    return out;
}

std::string NormalizeUrl(std::string_view url) { return Encode(url, ""); }

// For text that goes into a path, where a raw "?" or "#" would end it: "a?b" becomes "a%3Fb". A
// slash is kept.
std::string EscapePath(std::string_view text) { return Encode(text, "?#"); }

UrlSet::UrlSet(size_t maxUrls, size_t maxBytes) : maxUrls_(maxUrls), maxBytes_(maxBytes) {
    doc_.append(kHead);
}

UrlSet::UrlSet(Sink sink, size_t maxUrls, size_t maxBytes) : UrlSet(maxUrls, maxBytes) {
    sink_ = std::move(sink);
}

bool UrlSet::Add(const Entry& e) {
    if (count_ >= maxUrls_) {
        cut_ = true;
        return false;
    }
    // Remembered so that an entry which turns out too large can be taken back whole.
    size_t before = doc_.size();
    doc_.append("<url>");
    // The URL is encoded before the XML escaping: "<" becomes "%3C". The other way round it would
    // become "&lt;", which a parser turns back into a raw "<".
    Element(doc_, "loc", EscapeXml(NormalizeUrl(e.loc)));
    Element(doc_, "lastmod", EscapeXml(e.lastmod));
    Element(doc_, "changefreq", EscapeXml(e.changefreq));
    Element(doc_, "priority", EscapeXml(e.priority));
    if (e.image) {
        doc_.append("<image:image>");
        Element(doc_, "image:loc", EscapeXml(NormalizeUrl(e.image->loc)));
        Element(doc_, "image:title", EscapeXml(e.image->title));
        doc_.append("</image:image>");
    }
    doc_.append("</url>");
    // Room for the 9 bytes of the closing tag is reserved here, so Finish can append it unchecked.
    // With a limit of 1000, an entry ending at byte 992 is refused, as 992 + 9 = 1001.
    if (given_ + doc_.size() + kTail.size() > maxBytes_) {
        doc_.resize(before);
        cut_ = true;
        return false;
    }
    ++count_;
    // Pieces leave only after the entry is accepted, since text already given to the sink could
    // not be taken back.
    if (sink_ && doc_.size() >= kPieceBytes) {
        sink_(doc_);
        given_ += doc_.size();
        doc_.clear();
    }
    return true;
}

std::string UrlSet::Finish() {
    doc_.append(kTail);
    // With a sink, the rest goes there and the returned string is empty.
    if (!sink_) return std::move(doc_);
    sink_(doc_);
    given_ += doc_.size();
    doc_.clear();
    return {};
}

}  // namespace sitemap
