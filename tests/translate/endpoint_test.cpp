// The console's direct translation, /admin/ai/trans.
#include <gtest/gtest.h>

#include "tests/translate/translate_env.h"

namespace translatetest {
namespace {

// The type is matched with its case: "html" sends only the texts inside the markup through the
// JSON prompt, whereas "HTML" is treated like plain text and puts the mark before the whole
// string.
TEST_F(Translate, TypesChooseThePrompt) {
    struct Case {
        const char* type;
        const char* text;
        // An empty marker means that the engine must not be called at all, as for the image
        // without text, whose result is an empty string.
        const char* marker;  // a piece of the prompt's closing
        const char* out;
    } cases[] = {
        {"txt", "hi", ",严格按照原格式返回给我", "[fr]hi"},
        {"", "hi2", ",严格按照原格式返回给我", "[fr]hi2"},
        {"HTML", "<p>x</p>", ",严格按照原格式返回给我", "[fr]<p>x</p>"},
        {"cmd", "# T", "mark down", "[fr]# T"},
        {"json", R"({"a":"b"})", "json格式内容", R"({"a":"[fr]b"})"},
        {"html", "<p>x</p>", "json格式内容", "<p>[fr]x</p>"},
        {"html", "<img src=\"a.png\">", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " " + c.text);
        const size_t before = Calls().size();
        Json r = Admin(kShop, "/admin/ai/trans", {{"text", c.text}, {"type", c.type}, {"lang", "fr-FR"}});
        ASSERT_EQ(r["code"], 0) << r.dump();
        EXPECT_EQ(r["data"], Json({{"text", c.out}}));
        auto calls = Calls();
        if (*c.marker) {
            // Fatal, because calls.back() needs a call to look at.
            ASSERT_EQ(calls.size(), before + 1);
            EXPECT_NE(calls.back().body.find(c.marker), std::string::npos);
        } else {
            EXPECT_EQ(calls.size(), before);
        }
    }
}

// Each refusal is reached only if the earlier ones no longer apply, so the steps build on each
// other.
TEST_F(Translate, RefusalsReachTheReply) {
    SetMoney(kShop, "0");
    EXPECT_EQ(Admin(kShop, "/admin/ai/trans", {{"text", "a"}, {"lang", "fr-FR"}})["code"], 3508);
    // Gives the shop a balance again; otherwise 3508 would hide the engine's failure.
    SetMoney(kShop, "1");
    mode_ = "status";
    testing::internal::CaptureStdout();
    EXPECT_EQ(Admin(kShop, "/admin/ai/trans", {{"text", "a"}, {"lang", "fr-FR"}})["code"], 7200);
    testing::internal::GetCapturedStdout();
    SetAi(R"({"use":"none"})");
    EXPECT_EQ(Admin(kShop, "/admin/ai/trans", {{"text", "a"}, {"lang", "fr-FR"}})["code"], 7203);
}

// The shop_id in the body is ignored: the caller's balance falls to 99.70000 and the named shop
// keeps 100.00000. A caller with shop 0 is refused with code 61.
TEST_F(Translate, TheCallersShopPays) {
    Json r = Admin(kShop, "/admin/ai/trans", {{"text", "a"}, {"lang", "fr-FR"}, {"shop_id", kOtherShop}});
    ASSERT_EQ(r["code"], 0) << r.dump();
    EXPECT_EQ(Money(kShop), "99.70000");
    EXPECT_EQ(Money(kOtherShop), "100.00000");
    EXPECT_EQ(Admin(0, "/admin/ai/trans", {{"text", "a"}, {"lang", "fr-FR"}})["code"], 61);
}

}  // namespace
}  // namespace translatetest
