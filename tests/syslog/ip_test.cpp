/*
 * Checks how an IP address becomes a place, from a local range file and from a web service, and
 * how region codes become text. The IpLocation fixture writes a small range file and points the
 * lookup at it; each test then asks for addresses in or outside its ranges and compares the
 * fields. The whois tests swap the settings so that GetLocation asks a FakeService on the loopback
 * address, which answers in GBK. The data file path and the settings are shared by the process, so
 * they are set before a lookup.
 */
#include <gtest/gtest.h>
#include <iconv.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "app/com/ip/ip.h"
#include "app/dao/sys_provinces.h"
#include "app/model/context.h"
#include "tests/syslog/qqwry_fixture.h"
#include "tests/syslog/syslog_env.h"

namespace syslog_ip_test {
namespace {

// The buffer is more than large enough, as GBK needs at most two bytes for a character. iconv
// counts room down as it writes, so the size less room is the length: "北京 ok" is 9 bytes in, 26
// reserved, 19 left, 7 out.
std::string Utf8ToGbk(const std::string& s) {
    iconv_t cd = iconv_open("GBK", "UTF-8");
    std::string in = s, out(s.size() * 2 + 8, '\0');
    char* src = in.data();
    char* dst = out.data();
    size_t left = in.size(), room = out.size();
    iconv(cd, &src, &left, &dst, &room);
    iconv_close(cd);
    out.resize(out.size() - room);
    return out;
}

class IpLocation : public ::testing::Test {
protected:
    void SetUp() override {
        syslogtest::Configure();
        // Entries are start, end, place text and network text, in rising address order. One place
        // uses long dashes instead of bars and must be split just the same.
        file_ = testsupport::WriteQqwry({
            {"1.0.0.0", "1.0.0.255", "中国|华北|北京市|北京市|朝阳区", "联通"},
            {"1.0.1.0", "1.0.1.255", "中国|华北|北京|北京|海淀区", "电信"},
            {"2.0.0.0", "2.0.0.255", "中国|华南|广东省|广州地区|", "移动"},
            {"2.0.1.0", "2.0.1.255", "中国|华南|广东省|广州地区|", "移动"},  // both texts repeated
            {"3.0.0.0", "3.0.0.255", "美国", "Level3"},
            {"4.0.0.0", "4.0.0.255", "中国–华东–浙江省–杭州市–西湖区", ""},
            {"6.0.0.0", "6.0.0.9", "中国|华北|北京|北京市|", "联通"},  // area text repeated
        });
        ip::SetDataFile(file_);
    }
    void TearDown() override {
        ::unlink(file_.c_str());
        // The path outlives the fixture, so it is put back; otherwise later lookups would point at
        // the file just removed.
        ip::SetDataFile(ip::kDataFile);
    }
    model::Context ctx_ = model::Context::Background();
    std::string file_;
};

TEST_F(IpLocation, FileLookupFillsTheCodes) {
    struct Case {
        const char* ip;
        const char* province;
        int64_t provinceCode;
        const char* city;
        int64_t cityCode;
        const char* area;
        int64_t areaCode;
        const char* region;
    } cases[] = {
        // A municipality: "直辖市" with the province code + 100, the district under it.
        {"1.0.0.7", "北京市", 110000, "直辖市", 110100, "朝阳区", 110105, "华北"},
        {"1.0.1.255", "北京市", 110000, "直辖市", 110100, "海淀区", 110108, "华北"},
        // "地区" is dropped from the city before the look-up.
        {"2.0.0.0", "广东省", 440000, "广州市", 440100, "", 0, "华南"},
        {"2.0.1.9", "广东省", 440000, "广州市", 440100, "", 0, "华南"},
        {"4.0.0.1", "浙江省", 330000, "杭州市", 330100, "西湖区", 330106, "华东"},
        {"3.0.0.3", "", 0, "", 0, "", 0, "Level3"},
        {"6.0.0.9", "北京市", 110000, "直辖市", 110100, "", 0, "华北"},
    };
    for (const auto& c : cases) {
        ip::IpLocationData d = ip::Cz88Find(ctx_, c.ip);
        EXPECT_EQ(d.Ip, c.ip);
        EXPECT_EQ(d.Province, c.province) << c.ip;
        EXPECT_EQ(d.ProvinceCode, c.provinceCode) << c.ip;
        EXPECT_EQ(d.City, c.city) << c.ip;
        EXPECT_EQ(d.CityCode, c.cityCode) << c.ip;
        EXPECT_EQ(d.Area, c.area) << c.ip;
        EXPECT_EQ(d.AreaCode, c.areaCode) << c.ip;
        EXPECT_EQ(d.Region, c.region) << c.ip;
    }
    EXPECT_EQ(ip::Cz88Find(ctx_, "3.0.0.3").Country, "美国");
    EXPECT_EQ(ip::Cz88Find(ctx_, "1.0.0.7").Country, "中国");
}

TEST_F(IpLocation, MissingDataDegrades) {
    // No IP: nothing at all. No entry, IPv6, no file: the address only.
    ip::IpLocationData none = ip::Cz88Find(ctx_, "not-an-ip");
    EXPECT_TRUE(none.Ip.empty());
    // In order: a gap between ranges, one past the end of the last range, below the first range,
    // above the last one, and two IPv6 forms.
    for (const char* addr : {"5.0.0.1", "6.0.0.10", "0.0.0.1", "255.255.255.255", "::1", "2001:db8::1"}) {
        ip::IpLocationData d = ip::Cz88Find(ctx_, addr);
        EXPECT_EQ(d.Ip, addr);
        EXPECT_TRUE(d.Country.empty() && d.Province.empty() && d.ProvinceCode == 0) << addr;
    }
    // The lookups above used the good file, so this also checks that a changed path takes effect
    // and no earlier data answers.
    ip::SetDataFile(file_ + ".missing");
    EXPECT_EQ(ip::Cz88Find(ctx_, "1.0.0.7").Ip, "1.0.0.7");
    EXPECT_EQ(ip::Cz88Find(ctx_, "1.0.0.7").ProvinceCode, 0);
    // A truncated file is no file.
    std::string cut = testsupport::WriteQqwry({{"1.0.0.0", "1.0.0.255", "中国|华北|北京市|北京市|", "x"}});
    ::truncate(cut.c_str(), 20);
    ip::SetDataFile(cut);
    EXPECT_EQ(ip::Cz88Find(ctx_, "1.0.0.7").Province, "");
    ::unlink(cut.c_str());
}

// The title must match as a whole, with or without the ending "市"; a longer text that merely
// begins with a municipality is refused.
TEST_F(IpLocation, Municipalities) {
    for (const char* m : {"北京", "北京市", "天津市", "重庆", "上海市"}) EXPECT_TRUE(ip::IsJurisdictionByIpTitle(m)) << m;
    for (const char* m : {"广州市", "北京市海淀区"}) EXPECT_FALSE(ip::IsJurisdictionByIpTitle(m)) << m;
}

TEST_F(IpLocation, WhoisMapsAGbkReply) {
    // The service answers by request target: one address gets an HTML page, any other gets the
    // JSON as GBK bytes, so the client has to convert before it can parse.
    syslogtest::FakeService service([](const std::string& target) {
        if (target.find("ip=8.8.8.8") != std::string::npos) return std::string("<html>busy</html>");
        return Utf8ToGbk(R"({"ip":"9.9.9.9","pro":"广东省","proCode":"440000","city":"深圳市","cityCode":"440300",)"
                         R"("region":"南山区","regionCode":"x1","addr":"广东省深圳市 电信","err":""})");
    });
    // The address ends in a slash here and has none in the next test; the expected target below
    // has a single slash before ipJson.jsp.
    syslogtest::Configure("tarvo:\n  ipMethod: \"whois\"\n  ipWhoisAddress: \"http://127.0.0.1:" +
                          std::to_string(service.Port()) + "/\"\n");
    ip::IpLocationData d = ip::GetLocation(ctx_, "9.9.9.9");
    ASSERT_EQ(service.Targets().size(), 1u);
    EXPECT_EQ(service.Targets()[0], "/ipJson.jsp?ip=9.9.9.9&json=true");
    EXPECT_EQ(d.Ip, "9.9.9.9");
    EXPECT_EQ(d.Province, "广东省");
    EXPECT_EQ(d.ProvinceCode, 440000);
    EXPECT_EQ(d.City, "深圳市");
    EXPECT_EQ(d.CityCode, 440300);
    EXPECT_EQ(d.Area, "南山区");
    EXPECT_EQ(d.AreaCode, 0);  // not a number
    EXPECT_EQ(d.Region, "广东省深圳市 电信");
    EXPECT_TRUE(d.Country.empty());

    // No JSON: the address only; no IP: nothing, and nothing is asked.
    ip::IpLocationData busy = ip::WhoisLocation(ctx_, "8.8.8.8");
    EXPECT_EQ(busy.Ip, "8.8.8.8");
    EXPECT_TRUE(busy.Province.empty());
    EXPECT_TRUE(ip::WhoisLocation(ctx_, "nope").Ip.empty());
    EXPECT_EQ(service.Targets().size(), 2u);
}

// Empty code strings must read as 0. The address text still fills the region when province and
// city are empty.
TEST_F(IpLocation, WhoisEmptyCodeAndUnreachableService) {
    syslogtest::FakeService service([](const std::string&) {
        return Utf8ToGbk(R"({"ip":"1.2.3.4","pro":"","proCode":"","city":"","cityCode":"","addr":"本机地址"})");
    });
    syslogtest::Configure("tarvo:\n  ipMethod: \"whois\"\n  ipWhoisAddress: \"http://127.0.0.1:" +
                          std::to_string(service.Port()) + "\"\n");
    ip::IpLocationData d = ip::GetLocation(ctx_, "1.2.3.4");
    EXPECT_EQ(d.ProvinceCode, 0);
    EXPECT_EQ(d.Region, "本机地址");

    syslogtest::Configure("tarvo:\n  ipMethod: \"whois\"\n  ipWhoisAddress: \"http://127.0.0.1:" +
                          std::to_string(syslogtest::UnusedPort()) + "\"\n");
    ip::IpLocationData down = ip::GetLocation(ctx_, "1.0.0.7");
    EXPECT_EQ(down.Ip, "1.0.0.7");
    EXPECT_TRUE(down.Province.empty());
    EXPECT_EQ(down.ProvinceCode, 0);
}

TEST(Gbk, InvalidBytesBecomeReplacementCharacters) {
    EXPECT_EQ(ip::GbkToUtf8(Utf8ToGbk("北京 ok")), "北京 ok");
    // 0xFF cannot start a GBK character, so it alone turns into U+FFFD and the "b" after it
    // survives. The literals are split because b is a hex digit and would be read as part of the
    // escape.
    EXPECT_EQ(ip::GbkToUtf8(std::string("a\xFF") + "b"), "a\xEF\xBF\xBD" "b");
}

// Province 0 or below gives the intranet text whatever the city. An empty separator counts as "-",
// and a name that is not found stays empty while the separator is kept, so 999999 gives just "-".
TEST(Region, GetRegion) {
    syslogtest::Configure();
    model::Context ctx = model::Context::Background();
    struct Case {
        int64_t province, city;
        const char* sep;
        const char* want;
    } cases[] = {
        {0, 5, "-", "内网IP"},       {-1, 0, "-", "内网IP"},        {110000, 0, "-", "北京市-"},
        {110000, 110100, "-", "北京市-市辖区"}, {110000, 110100, "", "北京市-市辖区"},
        {440000, 440300, " / ", "广东省 / 深圳市"}, {999999, 0, "-", "-"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(dao::SysProvinces.GetRegion(ctx, c.province, c.city, c.sep), c.want) << c.province;
}

}  // namespace
}  // namespace syslog_ip_test
