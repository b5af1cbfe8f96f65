/*
 * Turns an address text into place names and region codes, from a local binary file or an HTTP
 * service, as GetLocation picks by setting. On the file path, Cz88Find takes the number of an IPv4
 * address to QqwryFind, which searches the index in the bytes LoadFile keeps and cuts the found
 * record's text into parts; table queries then add codes from province down to district. The HTTP
 * path converts the reply from GBK, parses it as JSON and copies its fields. The file's path and
 * its loaded bytes are shared by all threads, each under a mutex of its own.
 */
#include "app/com/ip/ip.h"

#include <arpa/inet.h>
#include <iconv.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <vector>

#include "app/dao/sys_provinces.h"
#include "app/model/entity/sys_provinces.h"
#include "app/utils/excel.h"
#include "utility/cfgutil/cfgutil.h"
#include "utility/httpclient/httpclient.h"
#include "utility/logger.h"

namespace ip {
namespace {

std::mutex& FileMu() {
    static std::mutex mu;
    return mu;
}
// Hands out a reference to the shared path, so the caller must hold FileMu for as long as it uses
// it.
std::string& FilePath() {
    static std::string path = kDataFile;
    return path;
}

// ---- the qqwry layout -------------------------------------------------------------------

class Reader {
public:
    explicit Reader(std::string bytes) : b_(std::move(bytes)) {}
    // Subtracts only after `at` is known to be within the size: nothing wraps, as `at + n` could
    // for a huge offset.
    bool Has(size_t at, size_t n) const { return at <= b_.size() && n <= b_.size() - at; }
    // Lowest byte first: 01 02 03 04 reads as 0x04030201. Byte answers uint32_t, so the shift by
    // 24 stays unsigned.
    uint32_t U32(size_t at) const {
        if (!Has(at, 4)) throw std::out_of_range("qqwry");
        return Byte(at) | (Byte(at + 1) << 8) | (Byte(at + 2) << 16) | (Byte(at + 3) << 24);
    }
    uint32_t U24(size_t at) const {
        if (!Has(at, 3)) throw std::out_of_range("qqwry");
        return Byte(at) | (Byte(at + 1) << 8) | (Byte(at + 2) << 16);
    }
    uint32_t Byte(size_t at) const {
        if (!Has(at, 1)) throw std::out_of_range("qqwry");
        // Plain char may be signed; without the cast a byte such as 0xFF would spread ones over
        // the upper bits.
        return static_cast<unsigned char>(b_[at]);
    }
    // The zero-terminated text at `at`.
    std::string Text(size_t at) const {
        if (!Has(at, 1)) throw std::out_of_range("qqwry");
        size_t end = b_.find('\0', at);
        // A text without its closing zero counts as a broken file, not as a text that runs to the
        // end.
        if (end == std::string::npos) throw std::out_of_range("qqwry");
        return b_.substr(at, end - at);
    }
    size_t Size() const { return b_.size(); }

private:
    std::string b_;
};

// The data file, read once and again only when its size or modification time changes (the
// request log looks up every request's address).
std::shared_ptr<const Reader> LoadFile(const std::string& path) {
    struct Cached {
        std::string path;
        std::filesystem::file_time_type mtime;
        std::uintmax_t size = 0;
        std::shared_ptr<const Reader> reader;
    };
    static std::mutex mu;
    static Cached cached;
    std::error_code ec;
    // Size and time are taken before the content, so a file replaced in between is kept under its
    // old stamp and read again on the next call.
    auto mtime = std::filesystem::last_write_time(path, ec);
    if (ec) return nullptr;
    auto size = std::filesystem::file_size(path, ec);
    if (ec) return nullptr;
    // Held through the read as well: threads arriving together wait for one read instead of each
    // loading the file.
    std::lock_guard<std::mutex> lock(mu);
    if (cached.reader && cached.path == path && cached.mtime == mtime && cached.size == size) return cached.reader;
    std::ifstream in(path, std::ios::binary);
    if (!in) return nullptr;
    auto reader = std::make_shared<const Reader>(
        std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
    // Only the cache's pointer changes here; a lookup still using the earlier Reader keeps it
    // alive through its own shared_ptr.
    cached = Cached{path, mtime, size, reader};
    return reader;
}

constexpr uint32_t kRedirectAll = 1;   // both texts are elsewhere
constexpr uint32_t kRedirectText = 2;  // this text is elsewhere

// The second text at `at`: itself or, when redirected, the text it points to.
std::string AreaText(const Reader& r, size_t at) {
    uint32_t mode = r.Byte(at);
    if (mode == kRedirectAll || mode == kRedirectText) {
        uint32_t off = r.U24(at + 1);
        // Offset 0 stands for no text; following it would read the file's header as one.
        return off == 0 ? std::string() : r.Text(off);
    }
    return r.Text(at);
}

// The two texts of the record at `off` (its end address comes first).
std::pair<std::string, std::string> RecordTexts(const Reader& r, size_t off) {
    // Skips the 4-byte end address. With `off` 100 the mode is at 104; in mode 2 its offset fills
    // 105 to 107 and the second text starts at 108.
    size_t pos = off + 4;
    uint32_t mode = r.Byte(pos);
    std::string first;
    size_t areaAt;
    if (mode == kRedirectAll) {
        pos = r.U24(pos + 1);
        // The place jumped to may itself redirect its first text. The second text then follows
        // that 4-byte redirect, not the text it points to.
        if (r.Byte(pos) == kRedirectText) {
            first = r.Text(r.U24(pos + 1));
            areaAt = pos + 4;
        } else {
            first = r.Text(pos);
            areaAt = pos + first.size() + 1;
        }
    } else if (mode == kRedirectText) {
        first = r.Text(r.U24(pos + 1));
        areaAt = pos + 4;
    } else {
        first = r.Text(pos);
        areaAt = pos + first.size() + 1;
    }
    return {std::move(first), AreaText(r, areaAt)};
}

// Empty parts are kept, so positions hold: "a||b" gives "a", "" and "b", and an empty text gives
// one empty part. Comparing bytes is enough for the dash, since in UTF-8 its sequence cannot begin
// inside another character.
std::vector<std::string> SplitParts(const std::string& text) {
    static const std::string kDash = "\xE2\x80\x93";  // "–"
    std::vector<std::string> parts(1);
    for (size_t i = 0; i < text.size();) {
        if (text[i] == '|') {
            parts.emplace_back();
            ++i;
        } else if (text.compare(i, kDash.size(), kDash) == 0) {
            parts.emplace_back();
            i += kDash.size();
        } else {
            parts.back().push_back(text[i++]);
        }
    }
    return parts;
}

// `what` must not be empty: find would match at the same place without end.
void RemoveAll(std::string& s, std::string_view what) {
    for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at)) s.erase(at, what.size());
}

// Without `pid` the whole level is searched; of several matching rows the one with the lowest Id
// wins.
std::optional<entity::SysProvinces> FindRegion(model::Context& ctx, int level, std::optional<int64_t> pid,
                                               const std::string& title) {
    const auto& cols = dao::SysProvinces.Columns();
    auto q = dao::SysProvinces.Ctx(ctx).Where(cols.Level, level).WhereLike(cols.Title, title);
    if (pid) q = q.Where(cols.Pid, *pid);
    return q.OrderAsc(cols.Id).First<entity::SysProvinces>();
}

// ---- the outside service ----------------------------------------------------------------

// The body of a GET, or nothing when the exchange fails.
std::optional<std::string> HttpGet(const std::string& url, long timeoutS) {
    httpclient::Request req;
    req.url = url;
    req.timeout = std::chrono::seconds(timeoutS);
    try {
        return httpclient::Do(req).body;
    } catch (const httpclient::Error& e) {
        utility::Info(std::string("ip location: ") + e.what());
        return std::nullopt;
    }
}

std::string StringOf(const nlohmann::json& j, const char* key) {
    auto it = j.find(key);
    if (it == j.end()) return {};
    if (it->is_string()) return it->get<std::string>();
    // A code may come as a number or as a string; both reach CodeOf as text. Null, booleans and
    // nested values count as absent.
    if (it->is_number()) return it->dump();
    return {};
}

int64_t CodeOf(const std::string& s) {
    if (s.empty()) return 0;
    int64_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return 0;
        // Keeps the next step within int64_t: up to 922337203685477579 passes, and times 10 plus 9
        // that is still below INT64_MAX. A longer number gives 0, like any text that is not all
        // digits.
        if (v > (INT64_MAX - 9) / 10) return 0;
        v = v * 10 + (c - '0');
    }
    return v;
}

}  // namespace

void SetDataFile(std::string path) {
    std::lock_guard<std::mutex> lock(FileMu());
    FilePath() = std::move(path);
}

// Answers a copy, so the caller reads the file without holding the lock.
std::string DataFile() {
    std::lock_guard<std::mutex> lock(FileMu());
    return FilePath();
}

bool IsIp(std::string_view text) {
    std::string s(text);
    unsigned char buf[16];
    return inet_pton(AF_INET, s.c_str(), buf) == 1 || inet_pton(AF_INET6, s.c_str(), buf) == 1;
}

bool IsJurisdictionByIpTitle(std::string_view city) {
    // The city is sought inside the names, so "北京" matches as well as "北京市". An empty text matches
    // too, which is why Cz88Find asks only about a city that is not empty.
    for (std::string_view m : {"北京市", "天津市", "重庆市", "上海市"})
        if (m.find(city) != std::string_view::npos) return true;
    return false;
}

std::optional<QqwryEntry> QqwryFind(const std::string& path, uint32_t ipv4) {
    std::shared_ptr<const Reader> file = LoadFile(path);
    if (!file) return std::nullopt;
    const Reader& r = *file;
    try {
        // The header holds the offsets of the first and the last index entry. Entries are 7 bytes,
        // a 4-byte start address and a 3-byte record offset, so the distance must divide by 7; 100
        // and 121 mean four entries.
        uint32_t first = r.U32(0), last = r.U32(4);
        if (last < first || (last - first) % 7 != 0) return std::nullopt;
        // The last index entry whose start address is not above the address.
        int64_t lo = 0, hi = (last - first) / 7, found = -1;
        while (lo <= hi) {
            int64_t mid = (lo + hi) / 2;
            // With starts 10, 20, 30 and address 25, entry 1 is noted, entry 2 is too high, and 1
            // remains. An address below the first start leaves -1.
            if (r.U32(first + static_cast<size_t>(mid) * 7) <= ipv4) {
                found = mid;
                lo = mid + 1;
            } else {
                hi = mid - 1;
            }
        }
        if (found < 0) return std::nullopt;
        size_t entry = first + static_cast<size_t>(found) * 7;
        uint32_t off = r.U24(entry + 4);
        if (r.U32(off) < ipv4) return std::nullopt;  // past the end of the range
        auto [text, area] = RecordTexts(r, off);
        std::vector<std::string> parts = SplitParts(text);
        // Absent trailing parts become empty and parts past the fifth are dropped, so the five
        // reads below are in range.
        parts.resize(5);
        QqwryEntry e{parts[0], parts[1], parts[2], parts[3], parts[4]};
        if (e.Region.empty()) e.Region = area;
        return e;
    } catch (const std::out_of_range&) {
        // Offsets come from the file itself; one pointing outside it throws in Reader and ends
        // here as no entry.
        return std::nullopt;
    }
}

IpLocationData Cz88Find(model::Context& ctx, std::string_view ip) {
    IpLocationData out;
    if (!IsIp(ip)) {
        utility::Info("ip格式错误:" + std::string(ip));
        return out;
    }
    out.Ip = std::string(ip);
    in_addr v4{};
    if (inet_pton(AF_INET, out.Ip.c_str(), &v4) != 1) return out;  // the file holds IPv4 only
    auto entry = QqwryFind(DataFile(), ntohl(v4.s_addr));
    if (!entry) return out;
    out.Country = entry->Country;
    out.Region = entry->Region;
    out.Province = entry->Province;
    out.City = entry->City;
    out.Area = entry->County;

    // The names from the file are already in `out`, so a failing query costs only the codes and
    // titles not yet found.
    try {
        if (!out.Province.empty()) {
            if (auto p = FindRegion(ctx, 1, std::nullopt, out.Province)) {
                out.ProvinceCode = p->Id;
                out.Province = p->Title;
            }
        }
        if (!out.City.empty()) {
            if (IsJurisdictionByIpTitle(out.City)) {
                if (out.ProvinceCode != 0) {
                    // These cities take their code from the province without a query: province id
                    // 110000 would give 110100.
                    out.CityCode = out.ProvinceCode + 100;
                    out.City = "直辖市";
                }
            } else {
                // The suffix goes before the search and stays off when no row matches.
                RemoveAll(out.City, "地区");
                if (auto c = FindRegion(ctx, 2, out.ProvinceCode, out.City)) {
                    out.CityCode = c->Id;
                    out.City = c->Title;
                }
            }
            // Needs a named city, since the district is searched under the city's code set just
            // above.
            if (!out.Area.empty()) {
                if (auto a = FindRegion(ctx, 3, out.CityCode, out.Area)) {
                    out.AreaCode = a->Id;
                    out.Area = a->Title;
                }
            }
        }
    } catch (const std::exception& e) {
        utility::Error(std::string("ip location: provinces query failed: ") + e.what());
    }
    return out;
}

IpLocationData WhoisLocation(model::Context&, std::string_view ip) {
    IpLocationData out;
    if (!IsIp(ip)) return out;
    out.Ip = std::string(ip);
    std::string base = cfgutil::Get(kWhoisSetting);
    if (base.empty()) return out;
    while (!base.empty() && base.back() == '/') base.pop_back();
    auto body = HttpGet(base + "/ipJson.jsp?ip=" + utils::QueryEscape(ip) + "&json=true", 10);
    if (!body) return out;
    // Converted before parsing, because the JSON parser accepts only UTF-8.
    std::string text = GbkToUtf8(*body);
    utility::Info("data:" + text);
    // Parses without exceptions: bad input gives a discarded value, tested below.
    nlohmann::json j = nlohmann::json::parse(text, nullptr, false);
    if (j.is_discarded() || !j.is_object()) {
        utility::Info("err:" + std::string(j.is_discarded() ? "invalid JSON" : "not a JSON object"));
        return out;
    }
    utility::Info("whoisData:" + j.dump());
    // Replaces the address asked for with the one in the reply, which is empty when the reply has
    // none.
    out.Ip = StringOf(j, "ip");
    out.Province = StringOf(j, "pro");
    out.ProvinceCode = CodeOf(StringOf(j, "proCode"));
    out.City = StringOf(j, "city");
    out.CityCode = CodeOf(StringOf(j, "cityCode"));
    out.Area = StringOf(j, "region");
    out.AreaCode = CodeOf(StringOf(j, "regionCode"));
    out.Region = StringOf(j, "addr");
    return out;
}

IpLocationData GetLocation(model::Context& ctx, std::string_view ip) {
    std::string method;
    try {
        // A setting that cannot be read leaves `method` empty, which selects the local file.
        method = cfgutil::Get(kMethodSetting);
    } catch (const std::exception&) {
    }
    return method == "whois" ? WhoisLocation(ctx, ip) : Cz88Find(ctx, ip);
}

std::string GbkToUtf8(std::string_view gbk) {
    iconv_t cd = iconv_open("UTF-8", "GBK");
    // Without a converter the bytes are returned unchanged.
    if (cd == reinterpret_cast<iconv_t>(-1)) return std::string(gbk);
    std::string out;
    std::string in(gbk);
    char* src = in.data();
    size_t left = in.size();
    char buf[1024];
    while (left > 0) {
        char* dst = buf;
        size_t room = sizeof buf;
        size_t rc = iconv(cd, &src, &left, &dst, &room);
        // Appended before the result is examined, since iconv may have converted part of the input
        // before it stopped.
        out.append(buf, static_cast<size_t>(dst - buf));
        if (rc == static_cast<size_t>(-1)) {
            // Only the buffer was full; `src` and `left` have moved on, so the next round
            // continues from there.
            if (errno == E2BIG) continue;
            out.append("\xEF\xBF\xBD");  // an invalid or cut-off byte
            // Stepping over one byte ensures the loop ends: "A", 0xFF, "B" becomes "A", U+FFFD,
            // "B".
            ++src;
            --left;
        }
    }
    iconv_close(cd);
    return out;
}

}  // namespace ip
