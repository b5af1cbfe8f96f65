// Database failures map to coded errors by the server's error number.
#include <gtest/gtest.h>
#include <spdlog/sinks/ringbuffer_sink.h>
#include <spdlog/spdlog.h>

#include "db/error.h"
#include "tests/db/db_env.h"
#include "tests/support/fake_http.h"

namespace dbtest {
namespace {

// The coded error a failing call leaves behind through db::Mapped.
template <class F>
std::optional<xerror::Error> MappedError(F&& f) {
    try {
        db::Mapped(std::forward<F>(f));
    } catch (const xerror::Error& e) {
        return e;
    }
    return std::nullopt;
}

TEST(DbErrors, MapByErrorNumber) {
    Fresh();
    model::Context ctx = model::Context::Background();
    Items.Ctx(ctx).Insert(DoItem::Of(1, "a"));

    auto logs = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(32);
    auto previous = spdlog::default_logger();
    spdlog::set_default_logger(std::make_shared<spdlog::logger>("capture", logs));

    db::Config missing = db::ConfigFromFile("default");
    missing.name = testsupport::UniqueName("no_such_db_");
    db::DB("nodb").Configure(missing);
    const db::TableMeta& nodbMeta = kItem;

    struct Case {
        const char* name;
        std::function<void()> run;
        const xerror::Error* want;
        const char* textHas;
    };
    Case cases[] = {
        {"duplicate key", [&] { Items.Ctx(ctx).Insert(DoItem::Of(1, "a")); }, &xerror::DATA_EXISTS,
         "Error 1062: "},
        {"no row", [&] { Items.Ctx(ctx).Where("id", 999).One<Item>(); }, &xerror::NO_DATA, "no rows"},
        {"unknown database", [&] { db::DB("nodb").Model(nodbMeta).Count(); }, &xerror::NO_DB_FIND, "Error 1049: "},
        {"anything else", [&] { db::DB().Query("SELECT * FROM no_such_table"); }, &xerror::UNKNOWN_ERROR,
         "Error 1146: "},
        // The number decides, not the text: this message holds "x1062".
        {"bad value", [&] { db::DB().Exec("INSERT INTO t_counter (id, n) VALUES (?, ?)", {7, "x1062"}); },
         &xerror::UNKNOWN_ERROR, "Error 1366: "},
    };
    for (auto& c : cases) {
        try {
            c.run();
            ADD_FAILURE() << c.name << ": no failure";
        } catch (const db::DbError& e) {
            EXPECT_NE(std::string(e.what()).find(c.textHas), std::string::npos) << c.name << ": " << e.what();
        }
        auto got = MappedError(c.run);
        ASSERT_TRUE(got) << c.name;
        EXPECT_EQ(got->Code(), c.want->Code()) << c.name;
        EXPECT_EQ(got->Message(), c.want->Message()) << c.name;
    }
    auto lines = logs->last_formatted();
    spdlog::set_default_logger(previous);

    int ormLines = 0;
    for (const auto& l : lines)
        if (l.find("orm error") != std::string::npos) {
            ++ormLines;
            EXPECT_TRUE(l.find("1146") != std::string::npos || l.find("1366") != std::string::npos) << l;
        }
    EXPECT_EQ(ormLines, 2);  // only the unmapped failures are logged

    // Coded errors and other failures pass Mapped unchanged; Wrapped gives the older text.
    EXPECT_THROW(db::Mapped([] { throw xerror::OPERATION_FAILED; }), xerror::Error);
    try {
        db::Wrapped([&] { db::DB().Query("SELECT * FROM no_such_table"); });
        ADD_FAILURE();
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()).rfind("sql执行异常: Error 1146: ", 0), 0u) << e.what();
    }
}

// A server out of reach is busy, to be tried again, through either wrapper: the driver's text
// (with the database's name) reaches the log only.
TEST(DbErrors, AServerOutOfReachIsBusy) {
    db::Config away = db::ConfigFromFile("default");
    away.port = testsupport::UnusedPort();
    away.connectTimeout = 2;
    db::DB("away").Configure(away);
    auto count = [] { db::DB("away").Model(kItem).Count(); };
    auto got = MappedError(count);
    ASSERT_TRUE(got);
    EXPECT_TRUE(*got == xerror::SERVICE_BUSY) << got->what();
    try {
        db::Wrapped(count);
        ADD_FAILURE() << "reached a closed port";
    } catch (const xerror::Error& e) {
        EXPECT_TRUE(e == xerror::SERVICE_BUSY) << e.what();
    }
}

}  // namespace
}  // namespace dbtest
