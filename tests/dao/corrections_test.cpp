// The catalogue data corrections, in process and through `tarvo updatedata`.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "app/dao/mall_sku_props.h"
#include "app/dao/mall_sku_values.h"
#include "app/dao/mall_skus.h"
#include "app/dao/mall_skus_sub.h"
#include "tests/dao/dao_env.h"
#include "utility/cfgutil/cfgutil.h"

namespace dao_corrections_test {
namespace {

using daotest::Cell;

// Each test starts from five empty tables, because the scratch database is shared by the whole
// process and rows left by an earlier test would shift the exact counts checked below.
class Corrections : public ::testing::Test {
protected:
    void SetUp() override {
        daotest::Db();
        daotest::Clear({"mall_goods", "mall_skus", "mall_skus_sub", "mall_sku_props", "mall_sku_values"});
    }
    void Exec(const std::string& sql) { daotest::Db().Exec(sql); }
    model::Context ctx_ = model::Context::Background();
};

// Rows of two existing goods and one missing goods all start with shop 1. After the run, goods 7
// rows must carry shop 3 and goods 8 rows shop 4, while rows whose goods has no record keep shop
// 1.
TEST_F(Corrections, ShopIdsComeFromTheGoodsOverManyBatches) {
    Exec("INSERT INTO mall_goods (good_id, shop_id) VALUES (7, 3), (8, 4)");
    // 250 properties: most of goods 7 with a wrong shop, every 10th of a missing goods 9.
    std::string props =
        "INSERT INTO mall_sku_props (prop_id, prop_name, good_id, img_url, shop_id, ai) VALUES ";
    std::string values =
        "INSERT INTO mall_sku_values (value_id, prop_id, prop_value, good_id, img_url, shop_id, ai) VALUES ";
    for (int i = 1; i <= 250; ++i) {
        // Multiples of 10 are tested first, so of the 125 even numbers 25 go to goods 9 and 100 to
        // goods 8; the 125 odd ones go to goods 7. For example 20 gives 9, 21 gives 7 and 22 gives
        // 8.
        std::string good = i % 10 == 0 ? "9" : (i % 2 ? "7" : "8");
        std::string sep = i == 1 ? "" : ", ";
        props +=
            sep + "(" + std::to_string(i) + ", 'p" + std::to_string(i) + "', " + good + ", 'i.png', 1, 0)";
        // The property id is 5 in every value row, so it differs from the row's own id and a
        // mix-up of the two columns would show in the last check.
        values +=
            sep + "(" + std::to_string(i) + ", 5, 'v" + std::to_string(i) + "', " + good + ", 'v.png', 1, 0)";
    }
    Exec(props);
    Exec(values);
    dao::MallSkuProps.UpdateShopId(ctx_);
    dao::MallSkuValues.UpdateShopId(ctx_);
    // Both tables were filled with the same pattern, so one set of expected counts serves both.
    for (const char* t : {"mall_sku_props", "mall_sku_values"}) {
        std::string tb(t);
        EXPECT_EQ(Cell("SELECT COUNT(*) FROM " + tb + " WHERE good_id = 7 AND shop_id = 3"), "125") << t;
        EXPECT_EQ(Cell("SELECT COUNT(*) FROM " + tb + " WHERE good_id = 8 AND shop_id = 4"), "100") << t;
        EXPECT_EQ(Cell("SELECT COUNT(*) FROM " + tb + " WHERE good_id = 9 AND shop_id = 1"), "25") << t;
        // The correction may change nothing but the shop: all 250 rows must keep their image and
        // their ai of 0, including the ones it had no goods for.
        EXPECT_EQ(Cell("SELECT COUNT(*) FROM " + tb + " WHERE ai = 0 AND img_url LIKE '%.png'"), "250") << t;
    }
    // Row 77 is a goods 7 row, so it was rewritten; its name must still be its own and not that of
    // another row in the same batch.
    EXPECT_EQ(Cell("SELECT prop_name FROM mall_sku_props WHERE prop_id = 77"), "p77");
    EXPECT_EQ(Cell("SELECT CONCAT(prop_id, prop_value) FROM mall_sku_values WHERE value_id = 77"), "5v77");
}

// Every third SKU of 60 belongs to goods 9, which does not exist, so 20 rows must go and the 40 of
// goods 1 must stay.
TEST_F(Corrections, SkusOfMissingGoodsAreDeleted) {
    Exec("INSERT INTO mall_goods (good_id, shop_id) VALUES (1, 2)");
    std::string skus = "INSERT INTO mall_skus (sku_id, shop_id, good_id) VALUES ";
    for (int i = 1; i <= 60; ++i)
        skus +=
            std::string(i == 1 ? "" : ", ") + "(" + std::to_string(i) + ", 2, " + (i % 3 ? "1" : "9") + ")";
    Exec(skus);
    dao::MallSkus.CorrectionData(ctx_);
    EXPECT_EQ(Cell("SELECT COUNT(*) FROM mall_skus WHERE good_id = 9"), "0");
    EXPECT_EQ(Cell("SELECT COUNT(*) FROM mall_skus WHERE good_id = 1"), "40");
}

// Rows here are told apart by SKU and view together. A walk that resumed after the last SKU id
// alone would skip views 2 and 3 of SKU 13, and their missing goods would survive.
TEST_F(Corrections, PerViewSkuWalkVisitsEveryViewRowOfABatchBoundary) {
    Exec("INSERT INTO mall_goods (good_id, shop_id) VALUES (1, 2)");
    // SKUs 1..12 with two views each fill 24 rows; SKU 13 has views 1 to 3, so the 25-row batch
    // ends inside it. Its views 2 and 3 point at the missing goods 50 and 51.
    std::string rows = "INSERT INTO mall_skus_sub (sku_id, shop_id, view_id, good_id) VALUES ";
    for (int s = 1; s <= 12; ++s)
        for (int v = 1; v <= 2; ++v) rows += "(" + std::to_string(s) + ", 2, " + std::to_string(v) + ", 1), ";
    // The first of these rows is the 25th overall and closes the batch. SKU 14 follows so that the
    // second batch also holds a row that must be kept: 24 + 1 + 1 = 26 rows of goods 1.
    rows += "(13, 2, 1, 1), (13, 2, 2, 50), (13, 2, 3, 51), (14, 2, 1, 1)";
    Exec(rows);
    dao::MallSkusSub.CorrectionData(ctx_);
    EXPECT_EQ(Cell("SELECT COUNT(*) FROM mall_skus_sub WHERE good_id IN (50, 51)"), "0");
    EXPECT_EQ(Cell("SELECT COUNT(*) FROM mall_skus_sub WHERE good_id = 1"),
              "26");  // rows of existing goods stay
}

// `tarvo updatedata` run as its own process in a scratch directory on this test's database.
class UpdateDataCommand : public Corrections {
protected:
    void SetUp() override {
        // The base set-up comes first: it makes sure the scratch database and its config exist
        // before the config is copied and the version row is written.
        Corrections::SetUp();
        dir_ = std::filesystem::temp_directory_path() / testsupport::UniqueName("tarvo_updatedata_");
        std::filesystem::create_directories(dir_ / "config");
        const std::filesystem::path src = testsupport::SourceDir();
        std::filesystem::copy_file(src / "version", dir_ / "version");
        std::filesystem::copy_file(cfgutil::Path(), dir_ / "config" / "config.yaml");
        // Links are enough here, and remove_all in TearDown deletes the links themselves without
        // following them into the source tree.
        for (const char* d : {"i18n", "storage"})
            std::filesystem::create_directory_symlink(src / d, dir_ / d);
        // The start-up finds the scratch database installed at the code's version.
        std::ifstream in(src / "version");
        // Extraction with >> stops at white space, so a trailing newline in the file does not end
        // up in the SQL text.
        std::string version;
        in >> version;
        Exec("DELETE FROM sys_version");
        Exec("INSERT INTO sys_version (version) VALUES ('" + version + "')");
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    // Appends everything the command prints to out and returns its exit code, or -1 if it did not
    // exit normally, such as when a signal ended it.
    int Run(std::string& out) {
        // With && a failed cd ends the command before the binary starts, and 2>&1 puts error
        // output into the same pipe, so the tests can search both streams in one string.
        std::string cmd =
            "cd '" + dir_.string() + "' && '" + testsupport::TarvoBinary() + "' updatedata 2>&1";
        FILE* p = popen(cmd.c_str(), "r");
        std::array<char, 4096> buf;
        size_t n;
        while ((n = fread(buf.data(), 1, buf.size(), p)) > 0) out.append(buf.data(), n);
        // The pipe is read to its end before this call, which then waits for the child. The result
        // is a wait status, not an exit code, hence the macros below.
        int st = pclose(p);
        return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    }
    // Gives every step something to repair: a property and a value with shop 1 instead of 3, and
    // SKUs 2 and 3 plus one per-view row that point at the missing goods 9.
    void Seed() {
        Exec("INSERT INTO mall_goods (good_id, shop_id) VALUES (7, 3)");
        Exec("INSERT INTO mall_sku_props (prop_id, good_id, shop_id) VALUES (1, 7, 1)");
        Exec("INSERT INTO mall_sku_values (value_id, prop_id, good_id, shop_id) VALUES (1, 1, 7, 1)");
        Exec("INSERT INTO mall_skus (sku_id, shop_id, good_id) VALUES (1, 3, 7), (2, 3, 9), (3, 3, 9)");
        Exec(
            "INSERT INTO mall_skus_sub (sku_id, shop_id, view_id, good_id) VALUES (1, 3, 1, 7), (2, 3, 1, "
            "9)");
    }

    std::filesystem::path dir_;
};

TEST_F(UpdateDataCommand, LogsEveryStepAndRepairs) {
    Seed();
    std::string out;
    ASSERT_EQ(Run(out), 0) << out;
    size_t at = 0;
    for (const char* line :
         {"updatedata working...", "更新MallSkuProps完成", "更新MallSkuValues完成", "updatedata done..."}) {
        // The search resumes at the previous match, so the lines must appear in this order and not
        // merely somewhere in the output.
        size_t found = out.find(line, at);
        ASSERT_NE(found, std::string::npos) << line << "\n" << out;
        at = found;
    }
    EXPECT_EQ(Cell("SELECT shop_id FROM mall_sku_props WHERE prop_id = 1"), "3");
    EXPECT_EQ(Cell("SELECT shop_id FROM mall_sku_values WHERE value_id = 1"), "3");
    EXPECT_EQ(Cell("SELECT GROUP_CONCAT(sku_id) FROM mall_skus"), "1");
    EXPECT_EQ(Cell("SELECT GROUP_CONCAT(sku_id) FROM mall_skus_sub"), "1");
}

TEST_F(UpdateDataCommand, StopsAtTheFirstFailingRun) {
    Seed();
    // With its table renamed, the value step fails after the property step has succeeded, which
    // puts the failure in the middle of the run.
    Exec("RENAME TABLE mall_sku_values TO mall_sku_values_away");
    std::string out;
    int status = Run(out);
    // Put back before the checks, since the next test's SetUp truncates this table in the same
    // database.
    Exec("RENAME TABLE mall_sku_values_away TO mall_sku_values");
    EXPECT_EQ(status, 1) << out;
    EXPECT_NE(out.find("更新MallSkuProps完成"), std::string::npos) << out;
    EXPECT_NE(out.find("更新MallSkuValues错误,err:"), std::string::npos) << out;
    EXPECT_EQ(out.find("updatedata done..."), std::string::npos) << out;
    EXPECT_EQ(Cell("SELECT shop_id FROM mall_sku_props WHERE prop_id = 1"),
              "3");                                          // the run before stays done
    EXPECT_EQ(Cell("SELECT COUNT(*) FROM mall_skus"), "3");  // the runs after never ran
    EXPECT_EQ(Cell("SELECT COUNT(*) FROM mall_skus_sub"), "2");
}

}  // namespace
}  // namespace dao_corrections_test
