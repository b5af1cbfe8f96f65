// Object storage: the local uploads folder and the two clouds against fakes on loopback.
#include "app/service/oss/oss.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/dao/admin_configs.h"
#include "tests/outbound/outbound_env.h"
#include "utility/cfgutil/cfgutil.h"
#include "xerror/xerror.h"

namespace outbound {
namespace {

using testsupport::FakeHttpServer;
using testsupport::HttpExchange;
using testsupport::HttpReply;

// Expected values computed with the openssl command line over the signed texts.
TEST(OssSign, KnownInputs) {
    // The second signature check below passes this same date text, since the date is part of the
    // text an OSS signature covers.
    EXPECT_EQ(oss::HttpDate(1700000000), "Tue, 14 Nov 2023 22:13:20 GMT");
    EXPECT_EQ(oss::AliAuthorization("id1", "secretKey1", "PUT", "", "image/png",
                                    "Tue, 14 Nov 2023 22:13:20 GMT", "", "/bkt/u1/a.png"),
              "OSS id1:zoonRIVSM4rT+j02uFwEE/8jmj4=");
    // This case fills the fields the first one leaves empty: a content MD5 and the x-oss headers,
    // passed as one string in which each name:value line ends with a newline.
    EXPECT_EQ(oss::AliAuthorization("44CF9590006BF252F707", "OtxrzxIsfpFjA7SwPzILwy8Bw21TLhquhboDYROV", "PUT",
                                    "ODBGOERFMDMzQTczRUY3NUE3NzA5QzdFNUYzMDQxNEM=", "text/html",
                                    "Thu, 17 Nov 2005 18:49:58 GMT",
                                    "x-oss-magic:abracadabra\nx-oss-meta-author:foo@example.com\n",
                                    "/oss-example/nelson"),
              "OSS 44CF9590006BF252F707:fV5fq7DPwNbrrig7nvUSZIVyruI=");
    // The headers go in as host, content-type but are listed as content-type;host, so the signer
    // sorts them by name. The two times appear twice, as the sign time and as the key time, and
    // span 600 seconds.
    EXPECT_EQ(oss::CosAuthorization("AKIDtest", "SKtest", "PUT", "/a/b.xlsx",
                                    {{"host", "bkt-125.cos.ap-test.myqcloud.com"},
                                     {"content-type", "application/vnd.ms-excel"}},
                                    1700000000, 1700000600),
              "q-sign-algorithm=sha1&q-ak=AKIDtest&q-sign-time=1700000000;1700000600&q-key-time=1700000000;"
              "1700000600"
              "&q-header-list=content-type;host&q-url-param-list=&q-signature="
              "947ed121e5124c2e21b2d7f1cf673a6795d03794");
    // The type follows the key's extension: both spreadsheet forms share one type, and a .png key
    // gives image/jpg.
    EXPECT_EQ(oss::CosContentType("r/a.xlsx"), "application/vnd.ms-excel");
    EXPECT_EQ(oss::CosContentType("r/a.xls"), "application/vnd.ms-excel");
    EXPECT_EQ(oss::CosContentType("r/a.png"), "image/jpg");
}

// Each test starts and ends with an empty "oss" setting, so settings for one cloud cannot leak
// into the next test.
class Storage : public Outbound {
protected:
    void SetUp() override {
        Outbound::SetUp();
        SetOss("");
        root_ = cfgutil::Get("server.serverRoot");
    }
    void TearDown() override {
        SetOss("");
        // This removes the parent of the server root, not just the uploads folder, so
        // server.serverRoot must lie in a directory that belongs to the test alone.
        std::filesystem::remove_all(std::filesystem::path(root_).parent_path());
        Outbound::TearDown();
    }
    void SetOss(const std::string& json) { dao::AdminConfigs.SetValue(ctx_, "oss", json); }
    // A file that cannot be opened reads as an empty string, so a missing upload shows up as a
    // failed comparison with its content.
    static std::string Read(const std::string& path) {
        std::ifstream in(path);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    std::string root_;
};

TEST_F(Storage, LocalWithoutSettingsAndRefusedNames) {
    for (const char* stored : {"", R"({"oss_type":"ALIOSS"})"}) {  // unset, or a type in other letter case
        SetOss(stored);
        // Local storage names the file after the last argument and ignores the object key:
        // "ignored/key.jpg" leaves no trace in the location.
        oss::Stored s = oss::Upload(ctx_, "hello", "ignored/key.jpg", "a.jpg");
        EXPECT_EQ(s.type, "local");
        EXPECT_EQ(s.location, root_ + "/uploads/a.jpg");
        EXPECT_EQ(Read(s.location), "hello");
        // For local files the stored location, a full path, is what gets deleted; the cloud tests
        // pass the object key instead.
        oss::Delete(ctx_, s.location, s.type);
        EXPECT_FALSE(std::filesystem::exists(s.location));
        EXPECT_THROW(oss::Delete(ctx_, s.location, "local"), oss::Error);  // already gone
    }
    // With an empty file name the storage makes one up, so only the folder part of the location
    // can be checked.
    oss::Stored gen = oss::Upload(ctx_, "x", "k", "");
    EXPECT_TRUE(gen.location.starts_with(root_ + "/uploads/")) << gen.location;
    oss::Delete(ctx_, gen.location, "local");

    // The last name needs its explicit length of 7, because a string built from the plain literal
    // would stop at the zero byte and become "a". "a..jpg" has no separator, yet its double dot is
    // enough to be refused.
    for (std::string bad : {std::string("../a.jpg"), std::string(".."), std::string("x/y.jpg"),
                            std::string("a..jpg"), std::string("a\0b.jpg", 7)}) {
        try {
            oss::Upload(ctx_, "evil", "k", bad);
            ADD_FAILURE() << "stored " << bad;
        } catch (const xerror::Error& e) {
            EXPECT_EQ(e.Code(), xerror::REQUEST_PARAMETER_WRONG.Code());
        }
    }
    // This is where "../a.jpg" would have landed, one level above uploads.
    EXPECT_FALSE(std::filesystem::exists(root_ + "/a.jpg"));
    // The first path does begin with the uploads folder and only then climbs out of it, so a bare
    // prefix comparison would let it through.
    for (std::string bad : {root_ + "/uploads/../x", std::string("/etc/passwd"), std::string("../../x")})
        EXPECT_THROW(oss::Delete(ctx_, bad, "local"), xerror::Error) << bad;
}

TEST_F(Storage, AliyunRequestsAreSigned) {
    const std::string host = "bkt.oss-test.example.com";
    // The fake's handler holds this by reference, so setting it to 403 later turns the same server
    // into one that refuses.
    int status = 200;
    FakeHttpServer fake(
        [&](const HttpExchange&) {
            if (status == 200) return HttpReply{200, ""};
            return HttpReply{
                status,
                "<?xml version=\"1.0\"?><Error><Code>AccessDenied</Code><Message>no</Message></Error>"};
        },
        true, {host});
    Route(fake, {host});
    SetOss(R"({"oss_type":"aliOss","ali_oss":{"endpoint":"oss-test.example.com","bucket":"bkt",)"
           R"("access_key_id":"id1","access_key_secret":"secretKey1"}})");

    // The space in the key tests three forms at once: the returned location keeps it, the request
    // target carries %20, and the signed resource uses the raw key behind the bucket name.
    oss::Stored s = oss::Upload(ctx_, "PNGDATA", "u1/a b.png", "unused.png");
    EXPECT_EQ(s.type, "aliOss");
    EXPECT_EQ(s.location, "https://bkt.oss-test.example.com/u1/a b.png");
    oss::Delete(ctx_, "u1/a b.png", "aliOss");

    auto reqs = fake.Requests();
    ASSERT_EQ(reqs.size(), 2u);
    const char* verbs[] = {"PUT", "DELETE"};
    for (size_t i = 0; i < 2; ++i) {
        const auto& r = reqs[i];
        EXPECT_EQ(r.method, verbs[i]);
        EXPECT_EQ(r.target, "/u1/a%20b.png");
        EXPECT_EQ(r.Header("Host"), host);
        // The delete has no body and no content type, and the blank type must also be what is
        // signed.
        std::string ctype = i == 0 ? "image/png" : "";
        EXPECT_EQ(r.Header("Content-Type"), ctype);
        // The date is taken from the received request because it depends on when the call was
        // made; recomputing the signature from it keeps the check exact without fixing the clock.
        EXPECT_EQ(r.Header("Authorization"), oss::AliAuthorization("id1", "secretKey1", verbs[i], "", ctype,
                                                                   r.Header("Date"), "", "/bkt/u1/a b.png"));
    }
    EXPECT_EQ(reqs[0].body, "PNGDATA");

    status = 403;
    try {
        oss::Upload(ctx_, "x", "u1/b.png", "b.png");
        ADD_FAILURE() << "a refused upload succeeded";
    } catch (const oss::Error& e) {
        EXPECT_EQ(e.Type(), "aliOss");
        // The service's own error code must reach the message so that a refusal can be diagnosed,
        // while the access secret must not appear in it.
        EXPECT_NE(std::string(e.what()).find("AccessDenied"), std::string::npos) << e.what();
        EXPECT_EQ(std::string(e.what()).find("secretKey1"), std::string::npos);
    }
    SetOss(R"({"oss_type":"aliOss","ali_oss":{"endpoint":"oss-test.example.com","bucket":"Bad_Bucket",)"
           R"("access_key_id":"id1","access_key_secret":"secretKey1"}})");
    EXPECT_THROW(oss::Upload(ctx_, "x", "k.png", "k.png"), oss::Error);
    // The three are the first upload, its delete and the upload answered with 403.
    EXPECT_EQ(fake.Requests().size(), 3u);  // the invalid bucket sent nothing
}

TEST_F(Storage, TencentRequestsAreSigned) {
    // The host is built from the settings below: bucket_name "bkt", a dash, app_id "125", then the
    // region "ap-test".
    const std::string host = "bkt-125.cos.ap-test.myqcloud.com";
    FakeHttpServer fake([](const HttpExchange&) { return HttpReply{200, ""}; }, true, {host});
    Route(fake, {host});
    SetOss(
        R"({"oss_type":"tencentOss","tencent_oss":{"app_id":"125","bucket_name":"bkt","cos_region":"ap-test",)"
        R"("secret_id":"AKIDtest","secret_key":"SKtest","return_url":""}})");

    oss::Stored s = oss::Upload(ctx_, "XLSX", "rep/a.xlsx", "a.xlsx");
    EXPECT_EQ(s.type, "tencentOss");
    EXPECT_EQ(s.location, "https://" + host + "/rep/a.xlsx");
    oss::Delete(ctx_, "rep/a.xlsx", "tencentOss");

    auto reqs = fake.Requests();
    ASSERT_EQ(reqs.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        const auto& r = reqs[i];
        EXPECT_EQ(r.target, "/rep/a.xlsx");
        EXPECT_EQ(r.Header("Host"), host);
        std::string auth = r.Header("Authorization");
        // The marker "q-sign-time=" is 12 characters long, so t points at the first digit. For
        // "1700000000;1700000600&" the first number parse stops at the semicolon, and the second
        // starts after it and stops at the ampersand.
        auto t = auth.find("q-sign-time=") + 12;
        int64_t start = std::stoll(auth.substr(t)), end = std::stoll(auth.substr(auth.find(';', t) + 1));
        EXPECT_EQ(end - start, 600);
        // The signed headers differ by request: a delete signs host alone, an upload also its
        // content type. Leaving the type out for the upload would give another header list and
        // another signature.
        std::vector<oss::CosHeader> signedHeaders{{"host", host}};
        if (i == 0) signedHeaders.push_back({"content-type", "application/vnd.ms-excel"});
        EXPECT_EQ(auth, oss::CosAuthorization("AKIDtest", "SKtest", r.method, "/rep/a.xlsx", signedHeaders,
                                              start, end));
    }
    EXPECT_EQ(reqs[0].method, "PUT");
    EXPECT_EQ(reqs[0].Header("Content-Type"), "application/vnd.ms-excel");
    EXPECT_EQ(reqs[0].body, "XLSX");
    EXPECT_EQ(reqs[1].method, "DELETE");

    // A recorded cloud type without any stored settings is an error, not a local delete.
    SetOss("");
    // Under the same empty setting an upload goes to the local folder, so the type passed in, not
    // the current setting, decides where a delete goes.
    EXPECT_THROW(oss::Delete(ctx_, "rep/a.xlsx", "tencentOss"), oss::Error);
    EXPECT_THROW(oss::Delete(ctx_, "rep/a.xlsx", "aliOss"), oss::Error);
}

}  // namespace
}  // namespace outbound
