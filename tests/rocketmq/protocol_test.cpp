// The client's protocol layer: frames, bad frames, addresses, routes and stored messages.
#include <gtest/gtest.h>
#include <zlib.h>

#include <nlohmann/json.hpp>

#include "app/factory/queue/rocketmq/client.h"
#include "tests/rocketmq/fake_rocket.h"

namespace rocketmq_protocol_test {
namespace {

using rocketmq::Command;

// Built from a list of characters, so zero bytes are kept; a C string literal would end at the
// first one.
std::string Be32(uint32_t v) {
    return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
            static_cast<char>(v)};
}

// A frame with the given header text (type byte 0) and body, length field included.
std::string RawFrame(const std::string& header, const std::string& body = "", uint32_t typeByte = 0) {
    // For header "{}" and type byte 1 this writes a length of 6, then 01 00 00 02, then the two
    // header bytes.
    return Be32(static_cast<uint32_t>(4 + header.size() + body.size())) +
           Be32((typeByte << 24) | static_cast<uint32_t>(header.size())) + header + body;
}

// A harmless probe: the fake answers it with code 0 even for a group nobody has joined, so any
// failure comes from the connection and not from the request.
Command ConsumerListRequest() {
    Command c;
    c.code = rocketmq::RequestCode::GetConsumerListByGroup;
    c.extFields["consumerGroup"] = "g";
    return c;
}

TEST(RocketFrame, EncodesLengthsTypeAndHeader) {
    Command c;
    c.code = 10;
    c.extFields = {{"topic", "t"}, {"queueId", "3"}};
    c.body = "xyz";
    c.opaque = 7;
    std::string f = rocketmq::EncodeFrame(c);
    auto u32 = [&](size_t at) {
        // Each byte goes through uint8_t first, since a plain char of 0x80 or more could be
        // negative and would spread its sign over the higher bits.
        return (uint32_t(uint8_t(f[at])) << 24) | (uint32_t(uint8_t(f[at + 1])) << 16) |
               (uint32_t(uint8_t(f[at + 2])) << 8) | uint32_t(uint8_t(f[at + 3]));
    };
    ASSERT_EQ(u32(0), f.size() - 4);
    EXPECT_EQ(f[4], 0) << "serialisation type JSON";
    uint32_t headerLength = u32(4) & 0xffffff;
    // 8 is the two length fields and 3 the body "xyz", so the header has to fill exactly what is
    // left.
    ASSERT_EQ(8 + headerLength + 3, f.size());
    auto header = nlohmann::json::parse(f.substr(8, headerLength));
    EXPECT_EQ(header["code"], 10);
    EXPECT_EQ(header["opaque"], 7);
    EXPECT_EQ(header["flag"], 0);
    EXPECT_EQ(header["language"], "CPP");
    EXPECT_TRUE(header.contains("version"));
    EXPECT_EQ(header["extFields"]["queueId"], "3");
    EXPECT_EQ(f.substr(f.size() - 3), "xyz");

    // DecodeFrame takes a frame without its leading length field, hence the substr(4) here and in
    // the next test.
    Command back = rocketmq::DecodeFrame(std::string_view(f).substr(4));
    EXPECT_EQ(back.code, 10);
    EXPECT_EQ(back.opaque, 7);
    EXPECT_EQ(back.extFields, c.extFields);
    EXPECT_EQ(back.body, "xyz");
}

TEST(RocketFrame, ReadsLenientHeaders) {
    // Numbers in extFields come back as text; a null remark and a missing extFields are fine.
    auto f =
        RawFrame(R"({"code":0,"opaque":3,"flag":1,"remark":null,"extFields":{"offset":42,"x":"y"}})", "b");
    Command c = rocketmq::DecodeFrame(std::string_view(f).substr(4));
    EXPECT_TRUE(c.IsResponse());
    EXPECT_EQ(c.ExtInt("offset"), 42);
    EXPECT_EQ(c.Ext("x"), "y");
    EXPECT_EQ(c.body, "b");
    f = RawFrame(R"({"code":17,"opaque":3})");
    EXPECT_EQ(rocketmq::DecodeFrame(std::string_view(f).substr(4)).code, 17);
}

// One connection goes through all the cases. In each, a raw reply has to produce an error and
// close it, and a second, normal call has to bring it back.
TEST(RocketFrame, BadFramesCloseTheConnection) {
    fakerocket::FakeRocket fake;
    struct Case {
        const char* name;
        std::string bytes;
        bool closeAfter;
        const char* want;
    };
    const std::string header = R"({"code":0,"opaque":1,"flag":1})";
    // `want` is a piece of the expected error text. Be32(100) with ten bytes after it promises
    // more than it delivers, so the outcome depends on the fake: closing gives a truncated frame,
    // silence gives a timeout in mid-frame.
    const Case cases[] = {
        {"zero length", Be32(0), false, "length 0 out of range"},
        {"length below header field", Be32(3) + "abc", false, "length 3 out of range"},
        {"huge length", Be32(0x7fffffff), false, "out of range"},
        {"header length beyond frame", Be32(8) + Be32(100) + "abcd", false, "exceeds the frame"},
        {"binary serialisation", RawFrame("{}", "", 1), false, "unsupported serialisation type 1"},
        {"unknown serialisation", RawFrame(header, "", 7), false, "unsupported serialisation type 7"},
        {"header not JSON", RawFrame("{nope"), false, "not valid JSON"},
        {"header not an object", RawFrame("[1,2]"), false, "not a JSON object"},
        {"no code", RawFrame(R"({"opaque":1,"flag":1})"), false, "no \"code\""},
        {"code not a number", RawFrame(R"({"code":"0","opaque":1,"flag":1})"), false, "not an integer"},
        {"opaque too big", RawFrame(R"({"code":0,"opaque":99999999999,"flag":1})"), false, "not an integer"},
        {"extFields not an object", RawFrame(R"({"code":0,"opaque":1,"flag":1,"extFields":[1]})"), false,
         "extFields"},
        {"remark not a text", RawFrame(R"({"code":0,"opaque":1,"flag":1,"remark":5})"), false, "remark"},
        {"truncated then closed", Be32(100) + "0123456789", true, "truncated frame"},
        {"truncated then silent", Be32(100) + "0123456789", false, "timed out mid-frame"},
        {"half a length field then closed", std::string("\0\0", 2), true, "truncated frame"},
        {"closed without answer", "", true, "connection closed by"},
        {"silent", "", false, "no answer"},
    };
    rocketmq::Connection conn(fake.BrokerAddress());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fake.ReplyRawOnce(c.bytes, c.closeAfter);
        try {
            // The silent cases last until this timeout, so it is kept short.
            conn.Invoke(ConsumerListRequest(), 300);
            ADD_FAILURE() << "no error";
        } catch (const rocketmq::Error& e) {
            EXPECT_NE(std::string(e.what()).find(c.want), std::string::npos) << e.what();
        }
        // After a bad frame nobody can tell where the next one starts, so the stream can't be used
        // further.
        EXPECT_FALSE(conn.IsOpen());
        // Read after the failed call, because that call may itself have connected, as it does in
        // the first case.
        int before = fake.Connections();
        // The next call connects again and works.
        EXPECT_EQ(conn.Invoke(ConsumerListRequest(), 2000).code, 0);
        // Exactly one more: a client that reused the old connection or connected twice would fail
        // here.
        EXPECT_EQ(fake.Connections(), before + 1);
    }
    // Requests answered with raw bytes aren't parsed by the fake, so this speaks for the second
    // call of each case.
    EXPECT_TRUE(fake.Violations().empty());
}

TEST(RocketFrame, AbortWakesABlockedCall) {
    fakerocket::FakeRocket fake;
    rocketmq::Connection conn(fake.BrokerAddress());
    fake.ReplyRawOnce("", false);  // the broker never answers
    // Waits until the broker has counted the connection, so that the abort meets a call that is
    // already connected.
    std::thread t([&] {
        while (fake.Connections() == 0) std::this_thread::yield();
        conn.Abort();
    });
    EXPECT_THROW(
        {
            try {
                // Ten minutes, so that the abort and not the timeout is what ends the call.
                conn.Invoke(ConsumerListRequest(), 600000);
            } catch (const rocketmq::Error& e) {
                EXPECT_STREQ(e.what(), "connection aborted");
                // Thrown again so that EXPECT_THROW sees the type after the text has been checked.
                throw;
            }
        },
        rocketmq::Error);
    t.join();
    // An abort is final. Where a bad frame lets the next call connect again, here it has to fail.
    EXPECT_THROW(conn.Invoke(ConsumerListRequest(), 1000), rocketmq::Error);
}

TEST(RocketAddress, NameServerLists) {
    struct Case {
        std::vector<std::string> list;
        bool ok;
    };
    // Port 0 and port 65536 lie just outside the valid range on either side. In the last list one
    // bad entry has to spoil the whole list although the first is good.
    const Case cases[] = {
        {{"127.0.0.1:9876"}, true},
        {{"ns-1.example.com:80", "10.0.0.2:9876"}, true},
        {{}, false},
        {{""}, false},
        {{"127.0.0.1"}, false},
        {{":9876"}, false},
        {{"host:"}, false},
        {{"host:0"}, false},
        {{"host:65536"}, false},
        {{"host:12a"}, false},
        {{"a b:1"}, false},
        {{"http://h:1"}, false},
        {{"127.0.0.1:9876", "bad"}, false},
    };
    for (const auto& c : cases) {
        // Names the last entry, which is the bad one in the mixed list.
        SCOPED_TRACE(c.list.empty() ? "(empty)" : c.list.back());
        if (c.ok)
            EXPECT_NO_THROW(rocketmq::CheckNameServers(c.list));
        else
            EXPECT_THROW(rocketmq::CheckNameServers(c.list), rocketmq::Error);
    }
}

TEST(RocketRoute, ParsesNameServerBodies) {
    // The broker name contains ,1: on purpose: it looks like a bare integer key but stands inside
    // a string, so it must come through unchanged. The second address has spaces around its key.
    auto r = rocketmq::ParseTopicRoute(
        R"({"queueDatas":[{"brokerName":"a,1:b","readQueueNums":2,"writeQueueNums":3,"perm":6}],)"
        R"("brokerDatas":[{"brokerName":"a,1:b","brokerAddrs":{0:"h:1", 1 :"h:2"}}]})");
    ASSERT_EQ(r.queueDatas.size(), 1u);
    EXPECT_EQ(r.queueDatas[0].brokerName, "a,1:b");
    EXPECT_EQ(r.queueDatas[0].writeQueueNums, 3);
    // The master is the address with broker id 0.
    EXPECT_EQ(r.MasterAddress("a,1:b"), "h:1");
    EXPECT_EQ(r.brokerDatas[0].brokerAddrs.at(1), "h:2");
    // In turn: no text, an array in place of an object, a queue entry without fields, a broker id
    // that isn't a number and a name that isn't a text.
    for (const char* bad : {"", "[]", "{\"queueDatas\":[{}]}",
                            R"({"brokerDatas":[{"brokerName":"a","brokerAddrs":{"x":"h"}}]})",
                            R"({"queueDatas":[{"brokerName":5}]})"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(rocketmq::ParseTopicRoute(bad), rocketmq::Error);
    }
}

TEST(RocketMessages, DecodesStoredMessages) {
    std::string props = rocketmq::EncodeProperties({{"UNIQ_KEY", "ABC123"}, {"WAIT", "true"}});
    // The records are joined without separators, as in a pull answer, so the decoder finds each
    // next one through the size field of the one before.
    std::string body = fakerocket::EncodeStoredMessage("t", 2, 5, 0x1234, "hello", 10911) +
                       fakerocket::EncodeStoredMessage("t", 2, 6, 0x2000, "", 10911, 0, props);
    // A compressed body.
    std::string plain(5000, 'z');
    // compress needs a buffer of the worst-case size and writes the real size back into the same
    // variable, so the string has to be cut to it afterwards.
    uLongf size = compressBound(plain.size());
    std::string packed(size, '\0');
    ASSERT_EQ(compress(reinterpret_cast<Bytef*>(packed.data()), &size,
                       reinterpret_cast<const Bytef*>(plain.data()), plain.size()),
              Z_OK);
    packed.resize(size);
    // The last argument, sysFlag 1, marks the body as compressed.
    body += fakerocket::EncodeStoredMessage("t", 2, 7, 0x3000, packed, 10911, 1);

    auto msgs = rocketmq::DecodeMessages(body);
    ASSERT_EQ(msgs.size(), 3u);
    EXPECT_EQ(msgs[0].topic, "t");
    EXPECT_EQ(msgs[0].body, "hello");
    EXPECT_EQ(msgs[0].queueId, 2);
    EXPECT_EQ(msgs[0].queueOffset, 5);
    // Without a UNIQ_KEY property the id comes from the store address: host 7F000001, port 10911
    // as 00002A9F, then the physical offset 0x1234 in 16 digits.
    EXPECT_EQ(msgs[0].msgId, "7F00000100002A9F0000000000001234");
    EXPECT_EQ(msgs[1].body, "");
    // A UNIQ_KEY property takes the place of the id built from the address.
    EXPECT_EQ(msgs[1].msgId, "ABC123");
    EXPECT_EQ(msgs[1].properties.at("WAIT"), "true");
    EXPECT_EQ(msgs[2].body, plain);
}

TEST(RocketMessages, RefusesBrokenData) {
    std::string good = fakerocket::EncodeStoredMessage("t", 0, 0, 0, "hello", 1);
    std::string badMagic = good;
    // Bytes 0 to 3 are the size, so index 4 is the first byte of the magic number.
    badMagic[4] = 0;
    std::string negativeBody = good;
    // The sum walks over the fields in front of the body length: size, magic, crc, queue id and
    // flag make 20, the two offsets 36, sysFlag 40, the born and stored times and hosts 72,
    // reconsume times 76 and the transaction offset 84. Four bytes of ff read as -1. A change to
    // the layout in EncodeStoredMessage has to be followed here.
    negativeBody.replace(4 + 4 + 4 + 4 + 4 + 8 + 8 + 4 + 8 + 8 + 8 + 8 + 4 + 8, 4, "\xff\xff\xff\xff");
    std::string badCompressed = fakerocket::EncodeStoredMessage("t", 0, 0, 0, "not zlib", 1, 1);
    struct Case {
        const char* name;
        std::string data;
        const char* want;
    };
    // The good record is 97 bytes long, so a size of 500 runs past the data, and a size of 2 is
    // too small even for the size field itself.
    const Case cases[] = {
        {"cut short", good.substr(0, good.size() - 1), "truncated"},
        {"size field cut", good.substr(0, 2), "truncated"},
        {"size too small", Be32(2) + "xx", "size 2"},
        {"size beyond data", Be32(500) + good.substr(4), "truncated"},
        {"bad magic", badMagic, "magic"},
        {"negative body length", negativeBody, "negative body length"},
        {"corrupt compressed body", badCompressed, "compressed body is corrupt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            rocketmq::DecodeMessages(c.data);
            ADD_FAILURE() << "no error";
        } catch (const rocketmq::Error& e) {
            EXPECT_NE(std::string(e.what()).find(c.want), std::string::npos) << e.what();
        }
    }
}

}  // namespace
}  // namespace rocketmq_protocol_test
