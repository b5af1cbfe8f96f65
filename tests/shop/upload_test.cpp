// Console attachments: multipart upload into local storage under a generated name, the type
// whitelist, owners by goods or temporary id, the list by kind with addresses per storage kind,
// and deletes confined to the caller's shop.
#include "app/controller/adminController/upload.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/logic/mall/uploads/uploads.h"
#include "app/service/mall/uploads.h"
#include "tests/shop/shop_env.h"
#include "tests/support/console_token.h"
#include "tests/support/http_client.h"
#include "utility/cfgutil/cfgutil.h"

namespace shoptest {
namespace {

// Gives each test empty upload and goods tables, and the path of the local storage folder, so a
// test can compare what lies on disk with what lies in mall_uploads.
class Uploads : public Shops {
protected:
    void SetUp() override {
        Shops::SetUp();
        // With no 'oss' row in admin_configs an upload goes to local storage, which
        // TypesNamesAndOwners reads back as oss_type local. ListAndDeleteInTheShop inserts its own
        // 'oss' row after this.
        db_->Exec(
            "DELETE FROM mall_uploads; DELETE FROM mall_goods; DELETE FROM admin_configs WHERE name = 'oss'");
        folder_ = cfgutil::Get("server.serverRoot") + "/uploads";
    }
    void TearDown() override {
        db_->Exec("DELETE FROM mall_uploads; DELETE FROM mall_goods");
        // remove_all does nothing when the folder is absent, so tests that stored no file pass
        // through here too.
        std::filesystem::remove_all(folder_);
    }
    // A multipart upload as the merchant of shop A; the file part only when fileName is not null.
    Json Upload(const char* fileName, const std::string& goodId, const std::string& tmpId) {
        const std::string b = "XyZbound";
        std::string body;
        // Writes one form part: the delimiter is the boundary with two leading dashes, and the
        // blank line (the doubled CRLF) divides the part's header from its value.
        auto field = [&](const std::string& n, const std::string& v) {
            body += "--" + b + "\r\nContent-Disposition: form-data; name=\"" + n + "\"\r\n\r\n" + v + "\r\n";
        };
        // The form says shop 1 while the stored row is expected to carry 101, so the tests also
        // show that this field does not choose the shop.
        field("shop_id", "1");
        field("good_id", goodId);
        field("tmp_id", tmpId);
        // The part declares image/png whatever the name is, so a refusal of x.html or noext can
        // only come from the file name, not from the declared type.
        if (fileName) {
            body += "--" + b + "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"" + fileName +
                    "\"\r\nContent-Type: image/png\r\n\r\nPNGDATA\r\n";
        }
        // The two dashes after the boundary mark the end of the multipart body.
        body += "--" + b + "--\r\n";
        httptest::Request req;
        req.method = "POST";
        req.target = "/admin/upload/file";
        req.body = body;
        req.headers = {{"Content-Type", "multipart/form-data; boundary=" + b},
                       {"Authorization", "Bearer " + tokenA_}};
        auto r = httptest::Send(port_, req);
        // Parsing runs without exceptions: a reply that is not JSON becomes a discarded value here
        // instead of throwing.
        return Json::parse(r.body, nullptr, false);
    }
    size_t Stored() const {
        // A directory_iterator on a missing folder throws, so a folder that was never created
        // counts as 0 files.
        if (!std::filesystem::exists(folder_)) return 0;
        return static_cast<size_t>(std::distance(std::filesystem::directory_iterator(folder_), {}));
    }
    std::string folder_;
};

// A row that cannot be written.
class FailingUploads : public logic::mall::sUploads {
public:
    // Fails at the insert, so the upload under test has to clean up whatever it had already put
    // into storage.
    int64_t Add(model::Context&, const entity::MallUploads&) override {
        throw std::runtime_error("insert refused");
    }
};

// A file stays only with its row: a name longer than its column is refused before anything is
// stored, and a failed insert removes the stored file.
TEST_F(Uploads, NoFileWithoutItsRow) {
    // 300 letters and ".png" make 304 characters. The extension itself is an accepted one, so the
    // refusal is about the length.
    std::string longName = std::string(300, 'a') + ".png";
    Json r = Upload(longName.c_str(), "0", "1234567890123");
    EXPECT_EQ(r["code"], 2002) << r.dump();
    EXPECT_EQ(Stored(), 0u);

    // The replaced service is what the running server uses, so the real one is registered again
    // right after the single upload. No ASSERT stands between the two calls, since a failed one
    // would leave the failing service in place for later tests.
    service::mall::RegisterUploads(std::make_shared<FailingUploads>());
    Json failed = Upload("a.png", "0", "1234567890123");
    service::mall::RegisterUploads(std::make_shared<logic::mall::sUploads>());
    EXPECT_NE(failed["code"], 0) << failed.dump();
    EXPECT_EQ(Stored(), 0u);
    EXPECT_EQ(One("SELECT COUNT(*) FROM mall_uploads"), "0");

    // An ordinary upload with the same name and ids now succeeds. It shows that the real service
    // is back and that the zeros above were not just a look into the wrong folder.
    ASSERT_EQ(Upload("a.png", "0", "1234567890123")["code"], 0);
    EXPECT_EQ(Stored(), 1u);
    EXPECT_EQ(One("SELECT COUNT(*) FROM mall_uploads"), "1");
}

TEST_F(Uploads, TypesNamesAndOwners) {
    // The names cover unlisted types, an accepted extension that is not the last one (x.png.js)
    // and a name with no extension at all.
    struct Refused {
        const char* name;
        std::string message;
    } refused[] = {// the type refusal is a message key, translated by the caller's locale{nullptr,
                   // "请选择需要上传的文件"},
                   {"x.html", "UPLOAD_FILE_TYPE_REFUSED"},
                   {"x.svg", "UPLOAD_FILE_TYPE_REFUSED"},
                   {"x.png.js", "UPLOAD_FILE_TYPE_REFUSED"},
                   {"noext", "UPLOAD_FILE_TYPE_REFUSED"}};
    for (const auto& c : refused) {
        Json r = Upload(c.name, "0", "1234567890123");
        EXPECT_EQ(r["code"], 1) << (c.name ? c.name : "no file") << r.dump();
        EXPECT_EQ(r["message"], c.message) << r.dump();
    }
    EXPECT_EQ(Stored(), 0u);
    EXPECT_EQ(One("SELECT COUNT(*) FROM mall_uploads"), "0");

    // Two dots and capitals: the type is taken after the last dot and lower-cased, so a.b.PNG is
    // stored with .png.
    Json ok = Upload("a.b.PNG", "0", "1234567890123");
    ASSERT_EQ(ok["code"], 0) << ok.dump();
    EXPECT_EQ(Stored(), 1u);
    // CONCAT_WS leaves NULL columns out, so a column that was not filled would shorten the string
    // and fail the comparison below.
    auto row = Column(
        "SELECT CONCAT_WS('|', good_id, shop_id, user_id, name, real_name, oss_type, content_type, path) "
        "FROM mall_uploads");
    ASSERT_EQ(row.size(), 1u);
    std::string name = One("SELECT name FROM mall_uploads");
    // 32 generated characters and the 4 of ".png" make 36.
    EXPECT_EQ(name.size(), 36u);
    EXPECT_EQ(name.substr(32), ".png");
    // With good_id 0 the temporary id becomes the owner. The caller's own file name survives only
    // in real_name; the path uses the generated one.
    EXPECT_EQ(row[0], "1234567890123|101|1010|" + name + "|a.b.PNG|local|image/png|" + folder_ + "/" + name);
    EXPECT_EQ(ok["data"]["file_path"], folder_ + "/" + name);

    // The goods save re-points the temporary id, but only within the goods' shop.
    db_->Exec(
        "INSERT INTO mall_goods (good_id, shop_id, title) VALUES (41, 101, 'a'), (51, 202, 'b');"
        "INSERT INTO mall_uploads (good_id, shop_id, name, path, oss_type) VALUES (1234567890123, 202, 'o', "
        "'o', "
        "'local')");
    model::Context ctx = model::Context::Background();
    // Both rows hold the same temporary id. If the shop were not compared, this first call would
    // move both of them to 51 and the next would find nothing left to move to 41.
    service::mall::Uploads().EditGoodId(ctx, 51, 1234567890123);
    service::mall::Uploads().EditGoodId(ctx, 41, 1234567890123);
    EXPECT_EQ(Column("SELECT CONCAT(shop_id, ' ', good_id) FROM mall_uploads ORDER BY shop_id"),
              (std::vector<std::string>{"101 41", "202 51"}));
}

TEST_F(Uploads, ListAndDeleteInTheShop) {
    db_->Exec(
        "INSERT INTO admin_configs (name, value) VALUES ('oss', "
        "'{\"oss_type\":\"local\",\"ali_oss\":{\"bucket\":\"bkt\",\"endpoint\":\"oss.example\"},"
        "\"tencent_oss\":{\"return_url\":\"https://cos.example\"}}');"
        "INSERT INTO mall_uploads (id, good_id, shop_id, name, path, oss_type) VALUES "
        "(1, 1, 101, 'a', 'k/a.png', 'aliOss'), (2, 41, 101, 'b', 'k/b.png', 'tencentOss'), "
        "(3, 55, 101, 'c', '" +
        folder_ +
        "/c.png', 'local'), (4, 2, 101, 'd', 'p/d', 'other'), "
        "(5, 41, 202, 'e', 'k/e.png', 'aliOss')");
    std::string domain = cfgutil::Get("server.domain");
    // A trailing slash is cut off because the expected addresses add "/uploads/..." themselves.
    if (!domain.empty() && domain.back() == '/') domain.pop_back();
    struct Case {
        // Sent as good_id. Of shop A's rows, 11 brings those with good_id 41 and 55, 0 brings all
        // four and 2 only the row with good_id 2, newest id first.
        int64_t kind;
        std::vector<std::string> paths;
    } cases[] = {
        {11, {domain + "/uploads/c.png", "https://cos.example/k/b.png"}},
        {0,
         {"p/d", domain + "/uploads/c.png", "https://cos.example/k/b.png",
          "https://bkt.oss.example/k/a.png"}},
        {2, {"p/d"}},
    };
    for (const auto& c : cases) {
        Json r = Admin(kShopA, "/admin/upload/file/list",
                       {{"shop_id", 1}, {"good_id", c.kind}, {"page", 1}, {"limit", 20}});
        ASSERT_EQ(r["code"], 0) << r.dump();
        std::vector<std::string> paths;
        for (const auto& u : r["data"]["list"]) paths.push_back(u["path"]);
        EXPECT_EQ(paths, c.paths) << c.kind;
        EXPECT_EQ(r["data"]["total_count"], c.paths.size());
        EXPECT_EQ(r["data"]["page"], 1);
        EXPECT_EQ(r["data"]["limit"], 20);
    }
    // Shop A has four rows, so with three to a page the second page holds one.
    Json page2 = Admin(kShopA, "/admin/upload/file/list", {{"shop_id", 1}, {"page", 2}, {"limit", 3}});
    EXPECT_EQ(page2["data"]["list"].size(), 1u);
    EXPECT_EQ(page2["data"]["page"], 2);
    EXPECT_EQ(page2["data"]["limit"], 3);

    // Row 5 belongs to shop B. The answer is that nothing was found, and the count stays at 5.
    Json other = Admin(kShopA, "/admin/upload/file/delete", {{"upload_id", 5}});
    EXPECT_EQ(other["code"], 1);
    EXPECT_EQ(other["message"], "未找到附件信息");
    EXPECT_EQ(One("SELECT COUNT(*) FROM mall_uploads"), "5");
    // A local file of the shop: the row and the file go.
    std::filesystem::create_directories(folder_);
    { std::ofstream(folder_ + "/c.png") << "x"; }
    EXPECT_EQ(Admin(kShopA, "/admin/upload/file/delete", {{"upload_id", 3}})["code"], 0);
    EXPECT_FALSE(std::filesystem::exists(folder_ + "/c.png"));
    EXPECT_EQ(One("SELECT COUNT(*) FROM mall_uploads"), "4");
}

TEST(UploadTypes, Whitelist) {
    // An empty ext means refused. The accepted ones come back in lower case and without the dot.
    struct Case {
        const char* name;
        const char* ext;
    } cases[] = {{"a.JPG", "jpg"}, {"a.b.xlsx", "xlsx"}, {"a.mp4", "mp4"}, {"a.", ""},
                 {"a.htm", ""},    {"a.php", ""},        {"README", ""},   {"a.png.exe", ""}};
    for (const auto& c : cases) EXPECT_EQ(adminController::AcceptedExtension(c.name), c.ext) << c.name;
}

}  // namespace
}  // namespace shoptest
