// IP location: a client address as country, region, province, city and district, with the
// codes of the provinces table (sys_provinces) where they are found. `tarvo.ipMethod` chooses
// the source: "whois" asks the outside location service at `tarvo.ipWhoisAddress`; anything
// else ("cz88", the default) reads the local database file ./storage/ip/qqwry-utf8.dat.
//
// The file has the qqwry layout (little-endian offsets of 3 bytes, redirect modes 1 and 2)
// with its texts in UTF-8. An entry's first text is "country|region|province|city|county"
// (trailing parts may be missing; "–" also separates); its second text is the region when the
// first one names none.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "utility/record/record.h"

namespace model {
class Context;
}

namespace ip {

struct IpLocationData {
    std::string Ip;
    std::string Country;
    std::string Region;
    std::string Province;
    int64_t ProvinceCode = 0;
    std::string City;
    int64_t CityCode = 0;
    std::string Area;
    int64_t AreaCode = 0;
    static constexpr auto fields = std::tuple{
        rec::Field{"ip", &IpLocationData::Ip},
        rec::Field{"country", &IpLocationData::Country},
        rec::Field{"region", &IpLocationData::Region},
        rec::Field{"province", &IpLocationData::Province},
        rec::Field{"province_code", &IpLocationData::ProvinceCode},
        rec::Field{"city", &IpLocationData::City},
        rec::Field{"city_code", &IpLocationData::CityCode},
        rec::Field{"area", &IpLocationData::Area},
        rec::Field{"area_code", &IpLocationData::AreaCode},
    };
};

inline constexpr std::string_view kMethodSetting = "tarvo.ipMethod";
inline constexpr std::string_view kWhoisSetting = "tarvo.ipWhoisAddress";
inline constexpr const char* kDataFile = "./storage/ip/qqwry-utf8.dat";

// By `tarvo.ipMethod`. Never fails: missing data leaves fields empty.
IpLocationData GetLocation(model::Context& ctx, std::string_view ip);
// The local database file. No IP text: an empty record (and an info line "ip格式错误:...");
// no file or no entry: only `Ip`.
IpLocationData Cz88Find(model::Context& ctx, std::string_view ip);
// The outside service: GET <address>/ipJson.jsp?ip=...&json=true, a GBK JSON reply, 10 s.
// No IP text: an empty record; no answer or no JSON: only `Ip`.
IpLocationData WhoisLocation(model::Context& ctx, std::string_view ip);
// Whether the text occurs in one of 北京市, 天津市, 重庆市, 上海市.
bool IsJurisdictionByIpTitle(std::string_view city);

// Whether the text is an IPv4 or IPv6 address.
bool IsIp(std::string_view text);

// One entry of the database file.
struct QqwryEntry {
    std::string Country, Region, Province, City, County;
};
// The entry of an IPv4 address in the file; nothing when the file cannot be read, is not in
// the layout or holds no entry for the address.
std::optional<QqwryEntry> QqwryFind(const std::string& path, uint32_t ipv4);

// The database file Cz88Find reads (kDataFile unless changed; tests point it elsewhere).
void SetDataFile(std::string path);
std::string DataFile();

// GBK text as UTF-8; bytes that are no GBK become U+FFFD.
std::string GbkToUtf8(std::string_view gbk);

}  // namespace ip
