/*
 * Builds an IP range database in memory and can write it to disk. Ranges are sorted by start
 * address, then laid out as an 8-byte header, the records and an index of 7-byte entries. The
 * header is filled in last, because the index offsets it holds are known only once the records are
 * written.
 */
#include "qqwry_fixture.h"

#include <arpa/inet.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <stdexcept>

#include "tests/support/env.h"

namespace testsupport {
namespace {

uint32_t Ipv4(const std::string& s) {
    in_addr a{};
    if (inet_pton(AF_INET, s.c_str(), &a) != 1) throw std::invalid_argument("not IPv4: " + s);
    return ntohl(a.s_addr);
}

// Low byte first on any host: 0x01020304 is stored as 04 03 02 01.
void Put32(std::string& b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
void Put24(std::string& b, uint32_t v) {
    for (int i = 0; i < 3; ++i) b.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

}  // namespace

std::string QqwryBytes(const std::vector<QqwryRange>& input) {
    std::vector<QqwryRange> ranges = input;
    std::sort(ranges.begin(), ranges.end(),
              [](const QqwryRange& a, const QqwryRange& b) { return Ipv4(a.first) < Ipv4(b.first); });
    std::string b(8, '\0');
    std::map<std::string, uint32_t> textAt;                        // first copy of a text
    std::map<std::pair<std::string, std::string>, uint32_t> pairAt;  // first copy of both texts
    std::vector<std::pair<uint32_t, uint32_t>> index;                // start address, record offset
    for (const auto& r : ranges) {
        uint32_t record = static_cast<uint32_t>(b.size());
        index.push_back({Ipv4(r.first), record});
        Put32(b, Ipv4(r.last));
        auto both = pairAt.find({r.text, r.area});
        if (both != pairAt.end()) {
            b.push_back('\x01');
            Put24(b, both->second);
            continue;
        }
        // Offset just past the end address, so a later mode 1 pointer lands on the texts, which
        // may themselves start with a mode 2 pointer.
        uint32_t block = static_cast<uint32_t>(b.size());
        if (auto t = textAt.find(r.text); t != textAt.end()) {
            b.push_back('\x02');
            Put24(b, t->second);
        } else {
            textAt[r.text] = block;
            b += r.text;
            b.push_back('\0');
        }
        // A text written just above is already in the map, so an area equal to it points back into
        // the same record. An empty area stays a single zero byte, shorter than a pointer.
        if (auto a = textAt.find(r.area); a != textAt.end() && !r.area.empty()) {
            b.push_back('\x02');
            Put24(b, a->second);
        } else {
            if (!r.area.empty()) textAt[r.area] = static_cast<uint32_t>(b.size());
            b += r.area;
            b.push_back('\0');
        }
        pairAt[{r.text, r.area}] = block;
    }
    uint32_t first = static_cast<uint32_t>(b.size());
    for (const auto& [start, record] : index) {
        Put32(b, start);
        Put24(b, record);
    }
    // Start of the last entry, not the end of the data: one record with texts "A" and "B" fills 8
    // to 15, the index starts at 16, the size is 23 and last is 16.
    uint32_t last = static_cast<uint32_t>(b.size() - 7);
    std::string head;
    Put32(head, first);
    Put32(head, last);
    b.replace(0, 8, head);
    return b;
}

std::string WriteQqwry(const std::vector<QqwryRange>& ranges) {
    std::string path = "/tmp/" + UniqueName("tarvo_qqwry_") + ".dat";
    std::ofstream out(path, std::ios::binary);
    out << QqwryBytes(ranges);
    return path;
}

}  // namespace testsupport
