/*
 * Prepares page text for a JSON prompt by working directly on UTF-8 bytes. Decode is the base:
 * TrimSpace uses it to recognise white space at both ends, and WriteJsonString uses it to choose
 * between copying a sequence and writing a replacement. Chunks splits a numbered table by size,
 * and ChunkJson writes one such piece through WriteJsonString. No state is kept between calls.
 */
#include "app/logic/admin/translate/htmltext.h"

#include <cstdint>
#include <cstdio>

namespace logic::admin::translate {
namespace {

using service::admin::TextTable;

// Chunks hold at most this many bytes of text (a longer text travels alone).
constexpr size_t kChunkBytes = 1024;

// The code point at s[i] and its length in bytes; an invalid sequence is one byte of U+FFFD.
struct Rune {
    char32_t cp;
    size_t len;
    // Needed beside cp, since a real U+FFFD in the text decodes to the same code point, but with
    // length 3.
    bool valid;
};

Rune Decode(std::string_view s, size_t i) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    if (b0 < 0x80) return {b0, 1, true};
    // A stray continuation byte gets length 0, and so do C0 and C1, which could only begin an
    // overlong two-byte form.
    size_t len = b0 >= 0xF0 && b0 <= 0xF4 ? 4 : b0 >= 0xE0 ? 3 : b0 >= 0xC2 && b0 <= 0xDF ? 2 : 0;
    if (len == 0 || i + len > s.size()) return {0xFFFD, 1, false};
    char32_t cp = b0 & (len == 2 ? 0x1F : len == 3 ? 0x0F : 0x07);
    // Each continuation byte adds six bits: E3 80 80 starts as 3, becomes 0xC0 and ends as 0x3000,
    // the ideographic space.
    for (size_t k = 1; k < len; ++k) {
        const auto b = static_cast<unsigned char>(s[i + k]);
        if ((b & 0xC0) != 0x80) return {0xFFFD, 1, false};
        cp = (cp << 6) | (b & 0x3F);
    }
    // Two-byte overlong forms were already refused by the lead byte. Surrogates are not legal in
    // UTF-8 even when their bits are well formed.
    const bool overlong = (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000);
    if (overlong || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return {0xFFFD, 1, false};
    return {cp, len, true};
}

bool IsSpace(char32_t c) {
    switch (c) {
        case '\t':
        case '\n':
        case '\v':
        case '\f':
        case '\r':
        case ' ':
        case 0x85:
        case 0xA0:
        case 0x1680:
        case 0x2028:
        case 0x2029:
        case 0x202F:
        case 0x205F:
        case 0x3000:
            return true;
        default:
            // The range stops short of U+200B, so a zero-width space counts as text and is not
            // trimmed.
            return c >= 0x2000 && c <= 0x200A;
    }
}

// The start of the code point that ends at s[end - 1].
size_t LastStart(std::string_view s, size_t end) {
    // Needs end to be at least 1, which the loop in TrimSpace ensures. It steps back over three
    // continuation bytes at most, the longest tail a code point can have.
    size_t i = end - 1;
    while (i > 0 && end - i < 4 && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) --i;
    return i;
}

}  // namespace

std::string_view TrimSpace(std::string_view s) {
    size_t from = 0;
    while (from < s.size()) {
        Rune r = Decode(s, from);
        if (!r.valid || !IsSpace(r.cp)) break;
        from += r.len;
    }
    size_t to = s.size();
    while (to > from) {
        size_t start = LastStart(s, to);
        Rune r = Decode(s, start);
        // The decoded length must reach exactly to the end. In a space followed by a stray 0x80,
        // LastStart lands on the space, whose length 1 falls short, so both bytes stay.
        if (!r.valid || start + r.len != to || !IsSpace(r.cp)) break;
        to = start;
    }
    // The result points into the caller's bytes and is valid only as long as they are.
    return s.substr(from, to - from);
}

std::string EscapeText(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    // Going byte by byte is enough, as none of these ASCII characters occurs inside a multi-byte
    // UTF-8 sequence. A single pass also keeps the "&" of an entity just written from being
    // escaped again.
    for (char c : s) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '\'':
                out += "&#39;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&#34;";
                break;
            case '\r':
                out += "&#13;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

void WriteJsonString(std::string& out, std::string_view s) {
    out += '"';
    for (size_t i = 0; i < s.size();) {
        const auto b = static_cast<unsigned char>(s[i]);
        if (b < 0x80) {
            char buf[8];
            switch (b) {
                case '"':
                    out += "\\\"";
                    break;
                case '\\':
                    out += "\\\\";
                    break;
                case '\n':
                    out += "\\n";
                    break;
                case '\r':
                    out += "\\r";
                    break;
                case '\t':
                    out += "\\t";
                    break;
                case '<':
                    out += "\\u003c";
                    break;
                case '>':
                    out += "\\u003e";
                    break;
                case '&':
                    out += "\\u0026";
                    break;
                default:
                    if (b < 0x20) {
                        std::snprintf(buf, sizeof buf, "\\u%04x", b);
                        out += buf;
                    } else {
                        out += static_cast<char>(b);
                    }
            }
            ++i;
            continue;
        }
        Rune r = Decode(s, i);
        if (!r.valid) {
            out += "\\ufffd";
        } else if (r.cp == 0x2028 || r.cp == 0x2029) {
            out += r.cp == 0x2028 ? "\\u2028" : "\\u2029";
        } else {
            out.append(s.substr(i, r.len));
        }
        // An invalid sequence has length 1, so reading resumes at the very next byte and a valid
        // character after a broken one is not lost.
        i += r.len;
    }
    out += '"';
}

std::vector<TextTable> Chunks(const TextTable& texts) {
    std::vector<TextTable> out;
    size_t bytes = 0;
    for (const auto& [n, text] : texts) {
        // Texts of 600, 500 and 400 bytes give two chunks: 600 + 500 passes the limit and opens
        // the second, where 500 + 400 fits. The test for an empty last chunk lets an oversized
        // text in. Numbers and quotes are not counted.
        if (!out.empty() && !out.back().empty() && bytes + text.size() > kChunkBytes) {
            out.emplace_back();
            bytes = 0;
        }
        if (out.empty()) out.emplace_back();
        out.back()[n] = text;
        bytes += text.size();
    }
    return out;
}

std::string ChunkJson(const TextTable& chunk) {
    std::string out = "{";
    for (const auto& [n, text] : chunk) {
        if (out.size() > 1) out += ",";
        out += "\"" + std::to_string(n) + "\":";
        WriteJsonString(out, text);
    }
    return out + "}";
}

}  // namespace logic::admin::translate
