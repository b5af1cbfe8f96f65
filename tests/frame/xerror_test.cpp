/*
 * Pins down the coded errors: the codes and messages the predefined ones carry, how a message key
 * becomes text in a language, and how exceptions and database error texts turn into coded errors.
 * Translate takes just a locale, so the translation case first writes a catalogue and hands its
 * folder to i18n.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "internal/i18n/i18n.h"
#include "tests/support/env.h"
#include "xerror/xerror.h"

namespace frame_xerror_test {
namespace {

TEST(XError, TableHasEveryPredefinedError) {
    // An exact count, so adding or removing a predefined error means changing this number too.
    EXPECT_EQ(xerror::All().size(), 180u);
    EXPECT_EQ(xerror::SEARCH_RANGE_TOO_LONG.Code(), 2004);
    EXPECT_EQ(xerror::ORDER_EXPORT_RANGE_TOO_LONG.Code(), 3109);
    // UNKNOWN_ERROR and NO_DB_FIND share 2203, so the code alone does not tell which constant was
    // thrown.
    EXPECT_EQ(xerror::UNKNOWN_ERROR.Code(), 2203);
    EXPECT_EQ(xerror::NO_DB_FIND.Code(), 2203);
    EXPECT_EQ(xerror::CLICK_SPEED_TOO_FAST_ERR.Code(), 3013);
    EXPECT_EQ(xerror::PHONE_NOT_CHINA.Code(), 7014);
    EXPECT_EQ(xerror::NO_PERMISSION_SHOP.Code(), 3504);
    EXPECT_EQ(xerror::NO_PERMISSION_SHOP.Message(), "NO_PERMISSION");
    EXPECT_FALSE(xerror::NO_PERMISSION == xerror::NO_PERMISSION_SHOP);
}

TEST(XError, TextForm) {
    EXPECT_STREQ(xerror::NO_DATA.what(), "{\"code\":2201,\"message\":NO_DATA}");
}

TEST(XError, TranslateSplitsOnDoubleColon) {
    // A folder of this run's own, gone at the end: runs side by side never share it.
    namespace fs = std::filesystem;
    const fs::path dir = fs::path(::testing::TempDir()) / testsupport::UniqueName("i18n_xerror_");
    fs::create_directories(dir);
    struct Gone {
        fs::path p;
        ~Gone() { fs::remove_all(p); }
    } gone{dir};
    // The unnamed stream closes at the end of this statement, so the text is on disk before
    // SetLanguages gets the folder.
    std::ofstream(dir / "en-US.toml") << "ORDER_CLOSED = \"Order closed\"\nNO_DATA = \"No data\"\n";
    i18n::SetLanguages({"en-US"}, dir.string());

    // One "::" parts the key from a detail, which is put back after a single colon; with two of
    // them the details are dropped.
    EXPECT_EQ(xerror::Error(3102, "ORDER_CLOSED::123").Translate("en-US").Message(), "Order closed:123");
    EXPECT_EQ(xerror::Error(3102, "ORDER_CLOSED::1::2").Translate("en-US").Message(), "Order closed");
    EXPECT_EQ(xerror::NO_DATA.Translate("en-US").Message(), "No data");
    EXPECT_EQ(xerror::Error(1, "not a key").Translate("en-US").Message(), "not a key");
    // No catalogue for the locale: unchanged.
    EXPECT_EQ(xerror::NO_DATA.Translate("de-DE").Message(), "NO_DATA");
}

TEST(XError, ListsSkipEmptyAndWrapPlainErrors) {
    // A null entry stands for no error, so three entries give two; the plain exception gets code
    // 2002 and keeps its text.
    std::vector<xerror::AnyError> in{std::make_exception_ptr(xerror::NO_DATA), nullptr,
                                     std::make_exception_ptr(std::runtime_error("boom"))};
    auto out = xerror::Errors2XErrors(in);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_TRUE(out[0] == xerror::NO_DATA);
    EXPECT_EQ(out[1].Code(), 2002);
    EXPECT_EQ(out[1].Message(), "boom");
}

TEST(XError, OrmHandleMapsByErrorNumber) {
    struct Case {
        const char* text;
        const xerror::Error* want;
    } cases[] = {
        {"Error 1062: Duplicate entry 'a' for key 'PRIMARY'", &xerror::DATA_EXISTS},
        {"sql: no rows in result set", &xerror::NO_DATA},
        {"Error 1049: Unknown database 'x'", &xerror::NO_DB_FIND},
        {"Error 1146: Table 'x.y' doesn't exist", &xerror::UNKNOWN_ERROR},
        // The server out of reach: busy, to be tried again.
        {"Error 2002: Can't connect to server on '127.0.0.1' (115)", &xerror::SERVICE_BUSY},
        {"Error 2013: Lost connection to server during query", &xerror::SERVICE_BUSY},
        {"Error 1213: Deadlock found when trying to get lock", &xerror::SERVICE_BUSY},
    };
    for (const auto& c : cases) {
        auto got = xerror::ormError::HandleText(c.text);
        // ASSERT, because the next line dereferences the result.
        ASSERT_TRUE(got) << c.text;
        EXPECT_TRUE(*got == *c.want) << c.text;
    }
    EXPECT_FALSE(xerror::ormError::Handle(nullptr));
}

}  // namespace
}  // namespace frame_xerror_test
