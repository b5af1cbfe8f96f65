/*
 * Tests the dictionary endpoints over HTTP: entries (sys_dict_data), which belong to a type by its
 * text, and the types themselves (sys_dict_type). The first test takes entries through saving,
 * uniqueness, sort order, paging and deletion; the second does the same for types and reads their
 * Excel export back from the zip. Expected positions and counts follow from the rows inserted
 * earlier in the same test, so changing a sort value or adding a row shifts later checks. The
 * fixture empties both tables around each test.
 */
#include <gtest/gtest.h>

#include <string>

#include "tests/support/unzip.h"
#include "tests/sysconfig/sysconfig_env.h"

namespace sysconfig_dict_test {
namespace {

using sysconfigtest::Call;
using sysconfigtest::Json;
using sysconfigtest::QueryOne;

class Dict : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        sysconfigtest::Start();
        admin_ = sysconfigtest::Token(1, 11, 1);
        merchant_ = sysconfigtest::Token(3, 12, 2);
    }
    void SetUp() override {
        sysconfigtest::Db().Exec("DELETE FROM sys_dict_data; DELETE FROM sys_dict_type");
    }
    void TearDown() override { SetUp(); }

    // Builds a complete, valid entry body, so that a case can spoil one member and be refused for
    // that alone.
    static Json Entry(const std::string& label, const std::string& value, const std::string& type, int sort) {
        return {{"label", label}, {"value", value}, {"type", type}, {"sort", sort}, {"status", "1"}};
    }
    // Takes the base by value and lays the other members over it: names already present are
    // overwritten, new ones such as "id" are added.
    static Json With(Json j, const Json& more) {
        j.update(more);
        return j;
    }
    static Json EditData(const Json& body) {
        return Call("POST", "/admin/dict_data/edit", admin_, body.dump());
    }
    // Throws when no row matches, since QueryOne then gives "" and stoll cannot convert it. The
    // test stops there instead of going on with a wrong id.
    static int64_t IdOf(const std::string& table, const std::string& where) {
        return std::stoll(QueryOne("SELECT id FROM " + table + " WHERE " + where));
    }

    static inline std::string admin_, merchant_;
};

TEST_F(Dict, EntriesAreUniquePerTypeAndListedInSortOrder) {
    EXPECT_EQ(Call("POST", "/probe/dict_data/edit", merchant_, Entry("A", "a", "color", 1).dump())["code"],
              1102);
    // A type without entries starts at 10.
    EXPECT_EQ(Call("GET", "/admin/dict_data/max_sort?type=color", admin_)["data"], (Json{{"sort", 10}}));

    // Blue and Green share sort 1 on purpose, with Green saved later, to fix the order among
    // equals further down.
    ASSERT_EQ(EditData(Entry("Red", "red", "color", 2))["code"], 0);
    ASSERT_EQ(EditData(Entry("Blue", "blue", "color", 1))["code"], 0);
    ASSERT_EQ(EditData(Entry("Green", "green", "color", 1))["code"], 0);
    ASSERT_EQ(EditData(Entry("Red size", "red", "size", 30))["code"], 0);  // the same value in another type
    const int64_t blue = IdOf("sys_dict_data", "value='blue'");
    const int64_t green = IdOf("sys_dict_data", "value='green'");

    struct Case {
        Json body;
        std::string message;  // empty: accepted
    } cases[] = {
        {Entry("Red again", "red", "color", 5), "字典键值已存在"},
        {Entry("", "x", "color", 5), "字典标签不能为空"},
        {Entry("X", "x", "", 5), "字典类型不能为空"},
        {Entry("X", "", "color", 5), "字典键值不能为空"},
        {With(Entry("Blue", "blue", "color", 1), {{"id", blue}, {"remark", "kept"}}), ""},  // its own value
        {With(Entry("Blue", "green", "color", 1), {{"id", blue}}), "字典键值已存在"},
    };
    // The cases run in order on the same rows. With an id the body edits that entry: Blue may keep
    // "blue" but cannot take "green", which another entry of its type holds.
    for (auto& c : cases) {
        Json r = EditData(c.body);
        if (c.message.empty()) {
            EXPECT_EQ(r["code"], 0) << r;
        } else {
            EXPECT_EQ(r["code"], 1) << c.body;
            EXPECT_EQ(r["message"], c.message) << c.body;
        }
    }
    // The remark came with the accepted edit and outlived the refused one after it.
    EXPECT_EQ(QueryOne("SELECT remark FROM sys_dict_data WHERE id=" + std::to_string(blue)), "kept");

    EXPECT_EQ(Call("GET", "/admin/dict_data/unique?type=color&value=red", admin_)["data"]["is_unique"],
              false);
    EXPECT_EQ(Call("GET", "/admin/dict_data/unique?type=other&value=red", admin_)["data"]["is_unique"], true);
    // The highest sort in "size" is 30, so 40 is offered. The entries of "color" play no part in
    // it.
    EXPECT_EQ(Call("GET", "/admin/dict_data/max_sort?type=size", admin_)["data"]["sort"], 40);

    // Sort ascending, then the newest first among equal sorts.
    Json attr = Call("GET", "/admin/dict/attribute?type=color", admin_);
    // Expected order: Green (sort 1, newer), Blue (sort 1), Red (sort 2).
    ASSERT_EQ(attr["code"], 0) << attr;
    ASSERT_EQ(attr["data"].size(), 3u);
    EXPECT_EQ(attr["data"][0]["id"], green);
    EXPECT_EQ(attr["data"][1]["id"], blue);
    EXPECT_EQ(attr["data"][2]["value"], "red");
    EXPECT_TRUE(Call("GET", "/admin/dict/attribute?type=none", admin_)["data"].is_null());

    // Three entries at two a page leave one, Red, for page 2. total_count stays at 3, as it counts
    // the matches and not the rows of the page.
    Json page = Call("GET", "/admin/dict_data/list?type=color&page=2&limit=2", admin_);
    EXPECT_EQ(page["data"]["total_count"], 3);
    ASSERT_EQ(page["data"]["list"].size(), 1u);
    EXPECT_EQ(page["data"]["list"][0]["value"], "red");
    Json empty = Call("GET", "/admin/dict_data/list?type=none", admin_);
    EXPECT_TRUE(empty["data"]["list"].is_null());
    EXPECT_EQ(empty["data"]["total_count"], 0);

    EXPECT_EQ(Call("GET", "/admin/dict_data/view?id=" + std::to_string(green), admin_)["data"]["label"],
              "Green");
    Json missing = Call("GET", "/admin/dict_data/view?id=999999", admin_);
    EXPECT_EQ(missing["message"], "sql执行异常: sql: no rows in result set");

    // One id or a list of ids; a merchant deletes nothing.
    EXPECT_EQ(Call("POST", "/probe/dict_data/delete", merchant_, Json{{"id", green}}.dump())["code"], 1102);
    EXPECT_EQ(Call("POST", "/admin/dict_data/delete", admin_, Json{{"id", green}}.dump())["code"], 0);
    // An id in the list that matches nothing does not fail the call, and Blue is still deleted.
    EXPECT_EQ(Call("POST", "/admin/dict_data/delete", admin_, Json{{"id", {blue, 999999}}}.dump())["code"],
              0);
    // Green and Blue are gone and Red is left; the merchant's refused delete removed nothing.
    EXPECT_EQ(QueryOne("SELECT COUNT(*) FROM sys_dict_data WHERE type='color'"), "1");
    Json noId = Call("POST", "/admin/dict_data/delete", admin_, "{}");
    EXPECT_NE(noId["message"].get<std::string>().find("字典数据ID不能为空"), std::string::npos) << noId;
}

TEST_F(Dict, TypesAreUniqueListedAndExported) {
    // The prefix is a parameter because the merchant's refusal is tested through "/probe".
    auto editType = [](const std::string& token, const Json& body, const std::string& prefix = "/admin") {
        return Call("POST", prefix + "/dict_type/edit", token, body.dump());
    };
    EXPECT_EQ(editType(merchant_, {{"name", "N"}, {"type", "t"}}, "/probe")["code"], 1102);
    // The four rows feed the list and export checks: two share sort 3, and status "9" is one that
    // the export has no word for.
    struct Type {
        const char* name;
        const char* type;
        int sort;
        const char* status;
    } types[] = {{"颜色", "color", 2, "1"},
                 {"尺码", "size", 1, "2"},
                 {"旧的", "old", 3, "3"},
                 {"其他", "misc", 3, "9"}};
    for (const auto& t : types)
        ASSERT_EQ(
            editType(admin_,
                     {{"name", t.name}, {"type", t.type}, {"sort", t.sort}, {"status", t.status}})["code"],
            0);
    const int64_t color = IdOf("sys_dict_type", "type='color'");
    EXPECT_EQ(editType(admin_, {{"name", "again"}, {"type", "color"}})["message"], "字典类型已存在");
    EXPECT_EQ(editType(admin_, {{"type", "x"}})["message"], "字典名称不能为空");
    EXPECT_EQ(editType(admin_, {{"name", "x"}})["message"], "字典类型不能为空");
    // Saving a type under its own id is no duplicate. The new name is also what the name filter
    // and the export look for below.
    EXPECT_EQ(
        editType(
            admin_,
            {{"id", color}, {"name", "颜色表"}, {"type", "color"}, {"sort", 2}, {"status", "1"}})["code"],
        0);
    EXPECT_EQ(Call("GET", "/admin/dict_type/unique?type=color", admin_)["data"]["is_unique"], false);
    EXPECT_EQ(Call("GET", "/admin/dict_type/unique?type=color&id=" + std::to_string(color),
                   admin_)["data"]["is_unique"],
              true);
    EXPECT_EQ(Call("GET", "/admin/dict_type/view?id=" + std::to_string(color), admin_)["data"]["name"],
              "颜色表");

    // The expected first row follows the sort, so "size" with sort 1 leads the unfiltered list.
    // The encoded name is the character 颜, which matches a part of 颜色表.
    struct ListCase {
        std::string query;
        int64_t total;
        std::string first;
    } lists[] = {{"", 4, "size"},
                 {"status=2", 1, "size"},
                 {"name=%E9%A2%9C", 1, "color"},
                 {"type=misc", 1, "misc"},
                 {"end_time=2000-01-01", 0, ""}};
    for (const auto& c : lists) {
        Json r = Call("GET", "/admin/dict_type/list?" + c.query, admin_);
        ASSERT_EQ(r["code"], 0) << r;
        EXPECT_EQ(r["data"]["total_count"], c.total) << c.query;
        if (c.total > 0) {
            EXPECT_EQ(r["data"]["list"][0]["type"], c.first) << c.query;
        } else {
            EXPECT_TRUE(r["data"]["list"].is_null());
        }
    }
    Json all = Call("GET", "/admin/dict_type/list", admin_);
    // Sort 3 twice: the newer ("misc") first.
    EXPECT_EQ(all["data"]["list"][2]["type"], "misc");
    EXPECT_EQ(all["data"]["list"][3]["type"], "old");

    EXPECT_EQ(Call("GET", "/admin/dict_type/refresh_cache", admin_)["code"], 0);

    // The export, read back from the workbook.
    httptest::Reply file = sysconfigtest::Raw("GET", "/admin/dict_type/export", admin_);
    ASSERT_EQ(file.status, 200);
    EXPECT_EQ(file.Header("Content-Type"), "application/octet-stream");
    EXPECT_NE(file.Header("Content-Disposition").find(".xlsx"), std::string::npos);
    // The extension must be added once, not on top of a name that already has it.
    EXPECT_EQ(file.Header("Content-Disposition").find(".xlsx.xlsx"), std::string::npos);
    EXPECT_NE(testsupport::ZipMember(file.body, "xl/workbook.xml").find("name=\"Tarvo\""), std::string::npos);
    std::string sheet = testsupport::ZipMember(file.body, "xl/worksheets/sheet1.xml");
    // Seven columns, and five rows: the heading and the four types.
    EXPECT_NE(sheet.find("<dimension ref=\"A1:G5\"/>"), std::string::npos) << sheet;
    std::string strings = testsupport::ZipMember(file.body, "xl/sharedStrings.xml");
    // Status 1, 2 and 3 are exported as words, while the unknown 9 goes out as it is. The brackets
    // in ">9<" make it match a whole text and not a digit within another one.
    for (const char* s : {"字典名称", "更新时间", "启用", "禁用", "已删除", "颜色表", ">9<"})
        EXPECT_NE(strings.find(s), std::string::npos) << s << "\n" << strings;

    // Deleting a type keeps its entries.
    ASSERT_EQ(Call("POST", "/admin/dict_data/edit", admin_, Entry("Red", "red", "color", 1).dump())["code"],
              0);
    EXPECT_EQ(Call("POST", "/probe/dict_type/delete", merchant_, Json{{"id", color}}.dump())["code"], 1102);
    EXPECT_EQ(Call("POST", "/admin/dict_type/delete", admin_, Json{{"id", {color}}}.dump())["code"], 0);
    EXPECT_EQ(QueryOne("SELECT COUNT(*) FROM sys_dict_type WHERE type='color'"), "0");
    // Read with the merchant's token: role 2 may fetch the entries of a type, though it is refused
    // when it edits or deletes them.
    EXPECT_EQ(Call("GET", "/probe/dict/attribute?type=color", merchant_)["data"].size(), 1u);
}

}  // namespace
}  // namespace sysconfig_dict_test
