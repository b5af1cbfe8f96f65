// UI phrases met without a translation: /admin/trans/add and /mall/trans/add.
#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "app/com/jwt/jwt.h"
#include "app/model/context.h"
#include "app/model/identity.h"
#include "app/service/admin/trans.h"
#include "app/service/mall/trans.h"
#include "tests/support/http_client.h"
#include "tests/support/schema.h"
#include "tests/translate/translate_env.h"

namespace translatetest {
namespace {

// Most tests here run once for the console and once for the mall, which have separate endpoints,
// services and tables but must behave alike.
class Phrases : public Translate {
protected:
    void SetUp() override {
        Translate::SetUp();
        // Rows are compared as complete lists, so both tables have to start empty.
        db_->Exec("DELETE FROM admin_trans; DELETE FROM mall_trans;");
    }
    // Sends the request as a logged-in mall member: it signs a token for a made-up identity and
    // passes it as the bearer header.
    static Json Mall(const std::string& path, const Json& body) {
        model::Context ctx = model::Context::Background();
        model::Identity who;
        who.Id = 10;
        who.Role = 1;
        who.App = "mall";
        who.Expires = 3600;
        // An absolute time one hour ahead on the real clock, so the token is still valid when the
        // server checks it.
        who.Exp = static_cast<int64_t>(std::time(nullptr)) + 3600;
        httptest::Request req;
        req.method = "POST";
        req.target = path;
        req.body = body.dump();
        req.headers = {{"Content-Type", "application/json"},
                       {"Authorization", "Bearer " + jwt::GenerateLoginMallMemberToken(ctx, who, false)}};
        auto r = httptest::Send(server_->Port(), req);
        EXPECT_EQ(r.status, 200) << r.body;
        // With exceptions turned off, a body that is not JSON gives a discarded value instead of
        // throwing.
        return Json::parse(r.body, nullptr, false);
    }
    static Json Add(bool mall, const Json& body) {
        return mall ? Mall("/mall/trans/add", body) : Admin(kShop, "/admin/trans/add", body);
    }
    // CONCAT_WS leaves out NULL columns, so the trailing bar in the expected rows shows that
    // platform is an empty string and not NULL.
    static std::vector<std::string> Rows(bool mall) {
        return testsupport::ColumnText(
            *db_, std::string("SELECT CONCAT_WS('|', name, value, lang, status, platform) FROM ") +
                      (mall ? "mall_trans" : "admin_trans") + " ORDER BY id");
    }
};

// The name and the language together identify a phrase. The repeated "Save" and the later "Keep"
// are answered with success but change nothing, while "fr" gets its own row.
TEST_F(Phrases, FirstValueStaysAndLanguagesAreApart) {
    for (bool mall : {false, true}) {
        SCOPED_TRACE(mall ? "mall" : "admin");
        for (const auto& [value, lang] : std::vector<std::pair<std::string, std::string>>{
                 {"Save", "en"}, {"Save", "en"}, {"Keep", "en"}, {"Enregistrer", "fr"}}) {
            Json r = Add(mall, {{"name", "保存"}, {"value", value}, {"lang", lang}});
            ASSERT_EQ(r["code"], 0) << r.dump();
        }
        EXPECT_EQ(Rows(mall), (std::vector<std::string>{"保存|Save|en|1|", "保存|Enregistrer|fr|1|"}));
    }
}

// A missing language and an empty one get the same message. The row check after the loop covers
// all four requests.
TEST_F(Phrases, MissingFieldsAnswerTheirMessages) {
    struct Case {
        Json body;
        const char* message;
    } cases[] = {
        {{{"value", "v"}, {"lang", "en"}}, "主词不能为空"},
        {{{"name", "n"}, {"lang", "en"}}, "翻译词不能为空"},
        {{{"name", "n"}, {"value", "v"}}, "语言不能为空"},
        {{{"name", "n"}, {"value", "v"}, {"lang", ""}}, "语言不能为空"},
    };
    for (bool mall : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.body.dump());
            Json r = Add(mall, c.body);
            EXPECT_NE(r["code"], 0) << r.dump();
            EXPECT_EQ(r["message"], c.message) << r.dump();
        }
        EXPECT_TRUE(Rows(mall).empty());
    }
}

// The endpoint already refuses an empty language, so the service is called directly to reach its
// own handling: it returns without an error and without a row.
TEST_F(Phrases, EmptyLanguageWritesNothing) {
    model::Context ctx = model::Context::Background();
    service::admin::Trans().Add(ctx, "n", "v", "");
    service::mall::Trans().Add(ctx, "n", "v", "");
    EXPECT_TRUE(Rows(false).empty());
    EXPECT_TRUE(Rows(true).empty());
}

TEST_F(Phrases, ConcurrentMakersLeaveOneRow) {
    for (bool mall : {false, true}) {
        std::vector<std::thread> threads;
        // Starts at -1 so that a thread that never finished is told apart from success, 0, and an
        // exception, 1. Each thread writes only its own element, so no lock is needed.
        std::vector<int> codes(20, -1);
        for (int i = 0; i < 20; ++i)
            threads.emplace_back([&, i] {
                model::Context ctx = model::Context::Background();
                try {
                    if (mall)
                        service::mall::Trans().Add(ctx, "race", "v" + std::to_string(i), "de");
                    else
                        service::admin::Trans().Add(ctx, "race", "v" + std::to_string(i), "de");
                    codes[i] = 0;
                } catch (const std::exception&) {
                    codes[i] = 1;
                }
            });
        for (auto& t : threads) t.join();
        // All 20 calls must succeed: a maker that loses the race gets no error, though only one
        // row remains.
        EXPECT_EQ(codes, std::vector<int>(20, 0));
        EXPECT_EQ(Rows(mall).size(), 1u);
    }
}

}  // namespace
}  // namespace translatetest
