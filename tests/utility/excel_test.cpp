/*
 * Checks the Excel output by opening the finished bytes as a zip archive and searching the XML
 * parts inside. Three ways of writing are covered: a styled download built from structs into an
 * HTTP response, a workbook held in memory and filled by row or by cell, and a sheet writer that
 * saves to a path. For the sheet writer the measure is libxlsxwriter itself: the same cells go
 * through both, and the unpacked parts are compared byte for byte. That comparison needs the unzip
 * command and works in a temporary folder that is removed at the end.
 */
#include "app/utils/excel.h"

#include <gtest/gtest.h>
#include <xlsxwriter.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <optional>
#include <pugixml.hpp>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "internal/http/request.h"
#include "tests/support/env.h"
#include "tests/support/unzip.h"

namespace utility_excel_test {
namespace {

using testsupport::ZipMember;

size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

utils::Cell Str(std::string s) { return utils::Cell{std::move(s)}; }

std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct Line {
    int64_t Id = 0;
    std::string Name;
    double Price = 0;
    int32_t Qty = 0;
    std::string Note;
    std::optional<utility::DateTime> CreatedAt;
    std::string Region;
    // The order here is that of kTitles below; the titles carry no field names to be matched by.
    static constexpr auto fields = std::tuple{
        rec::Field{"id", &Line::Id},         rec::Field{"name", &Line::Name},
        rec::Field{"price", &Line::Price},   rec::Field{"qty", &Line::Qty},
        rec::Field{"note", &Line::Note},     rec::Field{"created_at", &Line::CreatedAt},
        rec::Field{"region", &Line::Region},
    };
};

const std::vector<std::string> kTitles = {"ID", "名称", "价格", "数量", "备注", "创建时间", "访问地"};

TEST(Excel, ExportByStructWritesAStyledDownload) {
    std::vector<Line> lines = {
        {1, "苹果", 12.5, 3, "", utility::DateTime::FromUnix(1700000000), "内网IP"},
        {2, "pear", 0.25, 0, "n", std::nullopt, "北京市-直辖市"},
        {3, "plum", 7, 1, "x", utility::DateTime::FromUnix(0), ""},
    };
    http::Response w;
    utils::Excel.ExportByStruct(w, kTitles, lines, "全局 日志 导出-abc", "Tarvo");

    EXPECT_EQ(w.Header("Content-Type"), "application/octet-stream");
    EXPECT_EQ(w.Header("Content-Disposition"),
              "attachment; filename=%E5%85%A8%E5%B1%80+%E6%97%A5%E5%BF%97+%E5%AF%BC%E5%87%BA-abc.xlsx");
    EXPECT_EQ(w.Header("Content-Transfer-Encoding"), "binary");
    EXPECT_EQ(w.Header("Access-Control-Expose-Headers"), "Content-Disposition");

    std::string book = ZipMember(w.Body(), "xl/workbook.xml");
    EXPECT_NE(book.find("name=\"Tarvo\""), std::string::npos) << book;
    EXPECT_EQ(Count(book, "<sheet "), 1u);

    std::string sheet = ZipMember(w.Body(), "xl/worksheets/sheet1.xml");
    ASSERT_FALSE(sheet.empty());
    // One title row and three lines make four rows, and seven titles make columns A to G.
    EXPECT_NE(sheet.find("<dimension ref=\"A1:G4\"/>"), std::string::npos) << sheet;
    EXPECT_NE(sheet.find("<col min=\"1\" max=\"7\" width=\"30."), std::string::npos) << sheet;
    std::string row1 = sheet.substr(sheet.find("<row r=\"1\""), 100);
    EXPECT_NE(row1.find("ht=\"30\" customHeight=\"1\""), std::string::npos) << row1;
    // Every cell of rows 1 to 4 and columns A to G carries a style, the empty ones too.
    for (int row = 1; row <= 4; ++row)
        for (char col = 'A'; col <= 'G'; ++col) {
            std::string ref = std::string("<c r=\"") + col + std::to_string(row) + "\" s=\"";
            EXPECT_NE(sheet.find(ref), std::string::npos) << ref;
        }
    EXPECT_EQ(sheet.find("r=\"H"), std::string::npos);
    EXPECT_EQ(sheet.find("r=\"A5\""), std::string::npos);
    // Numbers stay numbers; a time is a serial date (2023-11-14 22:13:20 UTC).
    EXPECT_NE(sheet.find("<v>12.5</v>"), std::string::npos);
    EXPECT_NE(sheet.find("<v>0.25</v>"), std::string::npos);
    // 1700000000 seconds are 19675 days and 80000 seconds, or 19675.9259 days; adding 25569, the
    // serial number of 1970-01-01, gives 45244.9259.
    EXPECT_NE(sheet.find("<v>45244.92"), std::string::npos) << sheet;

    // Text cells hold only an index into this shared table, so the words are looked for here and
    // not in the sheet.
    std::string strings = ZipMember(w.Body(), "xl/sharedStrings.xml");
    for (const char* s : {"ID", "访问地", "苹果", "pear", "北京市-直辖市", "内网IP"})
        EXPECT_NE(strings.find(s), std::string::npos) << s;

    std::string styles = ZipMember(w.Body(), "xl/styles.xml");
    EXPECT_NE(styles.find("<sz val=\"13\"/><color rgb=\"FF666666\"/><name val=\"arial\"/>"), std::string::npos)
        << styles;
    EXPECT_NE(styles.find("<alignment horizontal=\"center\" vertical=\"center\"/>"), std::string::npos);
}

// Columns get a single letter here: index 26 falls on the character after 'Z' in ASCII, which is
// '[', and that is the name the error quotes. The refusal must come before anything is put in the
// response, because the same response then serves the export with 26 titles.
TEST(Excel, ExportByStructRefusesMoreThan26Columns) {
    std::vector<std::string> titles;
    for (int i = 0; i < 27; ++i) titles.push_back("t" + std::to_string(i));
    http::Response w;
    try {
        utils::Excel.ExportByStruct(w, titles, std::vector<Line>{}, "x", "Tarvo");
        FAIL() << "27 titles were exported";
    } catch (const utils::ExcelError& e) {
        EXPECT_STREQ(e.what(), "invalid column name \"[\"");
    }
    EXPECT_FALSE(w.Written());
    EXPECT_TRUE(w.Header("Content-Disposition").empty());

    titles.pop_back();  // 26 titles fit
    utils::Excel.ExportByStruct(w, titles, std::vector<Line>{}, "x", "Tarvo");
    EXPECT_NE(ZipMember(w.Body(), "xl/worksheets/sheet1.xml").find("<dimension ref=\"A1:Z1\"/>"), std::string::npos);
}

TEST(Excel, BadSheetNameIsTheLibrarysError) {
    http::Response w;
    EXPECT_THROW(utils::Excel.ExportByStruct(w, kTitles, std::vector<Line>{}, "x", "a[b]"), utils::ExcelError);
    EXPECT_THROW(utils::Excel.ExportExcel(std::string(40, 'n'), kTitles, {}), utils::ExcelError);
    EXPECT_FALSE(w.Written());
}

// The first row holds 29 values, 0 to 28, for 28 titles: 27 lands in AB2 and 28 is dropped, so AC2
// must not exist. The second row ends at B3, and no cells are made for the titles it does not
// reach.
TEST(Excel, ExportExcelNamesColumnsPastZ) {
    std::vector<std::string> titles;
    for (int i = 0; i < 28; ++i) titles.push_back("h" + std::to_string(i));
    std::vector<utils::CellRow> rows(2);
    for (int64_t i = 0; i < 29; ++i) rows[0].emplace_back(std::in_place_type<int64_t>, i);  // one value past the titles
    rows[1].emplace_back(std::in_place_type<std::string>, "only");  // shorter than the titles
    rows[1].emplace_back(std::in_place_type<double>, 2.5);
    auto book = utils::Excel.ExportExcel("订单", titles, rows);
    const std::string bytes = book->Bytes();
    // Equal addresses show that both calls return a reference to the same string, not a fresh
    // copy.
    EXPECT_EQ(&book->Bytes(), &book->Bytes());

    std::string wb = ZipMember(bytes, "xl/workbook.xml");
    EXPECT_NE(wb.find("name=\"Sheet1\""), std::string::npos);
    EXPECT_NE(wb.find("name=\"订单\""), std::string::npos);
    // activeTab counts from 0, so 1 is the named sheet, which comes after the empty Sheet1.
    EXPECT_NE(wb.find("activeTab=\"1\""), std::string::npos) << wb;

    EXPECT_EQ(ZipMember(bytes, "xl/worksheets/sheet1.xml").find("<c "), std::string::npos);
    std::string sheet = ZipMember(bytes, "xl/worksheets/sheet2.xml");
    EXPECT_NE(sheet.find("<c r=\"AA1\" t=\"s\">"), std::string::npos) << sheet;
    EXPECT_NE(sheet.find("<c r=\"AB1\" t=\"s\">"), std::string::npos);
    EXPECT_NE(sheet.find("<c r=\"AB2\"><v>27</v>"), std::string::npos);
    EXPECT_EQ(sheet.find("AC2"), std::string::npos);
    EXPECT_NE(sheet.find("<c r=\"B3\"><v>2.5</v>"), std::string::npos);
    EXPECT_EQ(sheet.find("C3"), std::string::npos);

    // Asking for the name Sheet1 fills that sheet instead of adding a second one, so the book ends
    // up with one sheet.
    auto empty = utils::Excel.ExportExcel("Sheet1", {"a", "b"}, {});
    std::string only = ZipMember(empty->Bytes(), "xl/worksheets/sheet1.xml");
    EXPECT_NE(only.find("<dimension ref=\"A1:B1\"/>"), std::string::npos) << only;
    EXPECT_EQ(Count(ZipMember(empty->Bytes(), "xl/workbook.xml"), "<sheet "), 1u);
}

TEST(Excel, CellByCell) {
    auto book = utils::Excel.NewFile();
    // XFD1048576 is the last cell of the format: column 24 * 676 + 6 * 26 + 4 = 16384, row
    // 1048576. C2 is set after it, so cells need not come in sheet order.
    book->SetCellValue("Sheet1", "XFD1048576", std::string("last"));
    book->SetCellValue("Sheet1", "C2", 2.5);
    // XFE1, AAAA1 and A1048577 lie past the last column or row; the others break the form of
    // capital letters followed by a row number from 1.
    for (const char* bad : {"", "A0", "1A", "a1", "XFE1", "A1048577", "AAAA1", "A1x"})
        EXPECT_THROW(book->SetCellValue("Sheet1", bad, int64_t{1}), utils::ExcelError) << bad;
    EXPECT_THROW(book->SetCellValue("Sheet2", "A1", int64_t{1}), utils::ExcelError);
    EXPECT_THROW(book->SetActiveSheet("Sheet2"), utils::ExcelError);
    book->SetActiveSheet("Sheet1");
    std::string sheet = ZipMember(book->Bytes(), "xl/worksheets/sheet1.xml");
    EXPECT_NE(sheet.find("<c r=\"C2\"><v>2.5</v>"), std::string::npos) << sheet;
    EXPECT_NE(sheet.find("<c r=\"XFD1048576\" t=\"s\">"), std::string::npos);
}

// Writes the file of the same cells with libxlsxwriter in its constant-memory mode (the date
// format made first, as the export's workbook always did).
void LibraryFile(const std::string& path, const char* sheetName, const std::vector<std::string>& titles,
                        const std::vector<utils::CellRow>& rows) {
    lxw_workbook_options options{};
    options.constant_memory = LXW_TRUE;
    lxw_workbook* book = workbook_new_opt(path.c_str(), &options);
    lxw_worksheet* ws = workbook_add_worksheet(book, sheetName);
    lxw_format* date = workbook_add_format(book);
    format_set_num_format(date, "yyyy-mm-dd hh:mm:ss");
    // Constant-memory mode keeps only the current row, so cells have to be written from the top
    // down: the titles first, then row after row.
    for (size_t i = 0; i < titles.size(); ++i) worksheet_write_string(ws, 0, static_cast<lxw_col_t>(i), titles[i].c_str(), nullptr);
    for (size_t k = 0; k < rows.size(); ++k)
        for (size_t i = 0; i < rows[k].size() && i < titles.size(); ++i) {
            const auto r = static_cast<lxw_row_t>(k + 1);
            const auto c = static_cast<lxw_col_t>(i);
            const utils::Cell& v = rows[k][i];
            // c_str() ends at the first zero byte, so "cut\0off" is written as "cut", and the
            // sheet writer has to stop there too for the parts to match.
            if (auto* s = std::get_if<std::string>(&v)) worksheet_write_string(ws, r, c, s->c_str(), nullptr);
            if (auto* n = std::get_if<int64_t>(&v)) worksheet_write_number(ws, r, c, static_cast<double>(*n), nullptr);
            if (auto* d = std::get_if<double>(&v)) worksheet_write_number(ws, r, c, *d, nullptr);
            if (auto* t = std::get_if<utility::DateTime>(&v)) {
                std::time_t secs = static_cast<std::time_t>(t->unix);
                std::tm tm{};
                gmtime_r(&secs, &tm);
                // tm counts years from 1900 and months from 0, while lxw_datetime takes calendar
                // numbers: 126 and 2 become 2026 and 3.
                lxw_datetime dt{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min,
                                static_cast<double>(tm.tm_sec)};
                worksheet_write_datetime(ws, r, c, &dt, date);
            }
        }
    // Closing writes the file and frees the book with its sheet and format, so none of these
    // pointers may be used afterwards.
    EXPECT_EQ(workbook_close(book), LXW_NO_ERROR);
}

// What a shell command prints, and whether it succeeded.
std::pair<std::string, bool> Shell(const std::string& cmd) {
    std::string out;
    FILE* p = ::popen(cmd.c_str(), "r");
    if (!p) return {out, false};
    char buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    return {out, ::pclose(p) == 0};
}

// The sheet writer's file holds every part of the library's own file, in its order, with the same
// contents (the creation time of the properties aside), and passes unzip's test; every part is XML.
TEST(Excel, SheetWriterWritesTheLibrarysParts) {
    const utility::DateTime when = *utility::DateTime::Parse("2026-03-04 05:06:07");
    struct Case {
        const char* name;
        std::vector<std::string> titles;
        std::vector<utils::CellRow> rows;
    };
    // The first case gathers the cells that are hard to write alike: XML special characters,
    // blanks at either end, control characters, text that already looks like an _xHHHH_ escape, a
    // sum that is not exactly 0.3, negative zero, a number with more digits than a double can hold
    // exactly, a row of blanks and a short row.
    std::vector<Case> cases = {
        {"texts, numbers, blanks and a date",
         {"订单号", "a<&>\"'", "", "数量", "d"},
         {{Str("2026000001"), Str(" lead"), Str("tail\t"), int64_t{3}, 9.99},
          {{}, Str("a\rb\x01\x1f\x7f_x0041_"), Str(""), 0.1 + 0.2, -0.0},
          {Str("x"), 1e20, 1e-7, 1234567890123456.0, when},
          {Str(std::string("cut\0off", 7)), Str("é\nü"), Str("\nnl"), int64_t{-42}, 123456789012345678.0},
          {{}, {}, {}, {}, {}},
          {Str("short row")}}},
        {"no cells at all", {}, {}},
        {"titles only", {"one"}, {}},
    };
    // Enough rows that the sheet is deflated in two pieces (of a megabyte of XML each).
    Case& many = cases.emplace_back(Case{"many rows", {"id", "title", "price"}, {}});
    // many refers into cases, so nothing may be appended to cases while it is in use.
    for (int64_t k = 0; k < 15000; ++k)
        many.rows.push_back({k * 7919, Str("Goods " + std::to_string(k % 977) + " shirt"), k % 100 + 0.99});

    const std::string dir = ::testing::TempDir() + testsupport::UniqueName("sheet_");
    std::filesystem::create_directories(dir);
    // Removes the folder on each way out of the test, including the early return of a failed
    // ASSERT.
    struct Gone {
        std::string p;
        ~Gone() { std::filesystem::remove_all(p); }
    } gone{dir};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (bool inParts : {false, true}) {
            SCOPED_TRACE(inParts ? "in parts made apart" : "row by row");
            // Without this, the check that the file is absent before Save would fail from the
            // second run on.
            std::filesystem::remove(dir + "/ours.xlsx");  // the case before's
            utils::SheetWriter sheet(dir + "/ours.xlsx", "data", c.titles);
            if (!inParts) {
                for (const auto& r : c.rows) sheet.AddRow(r);
            } else {
                // Parts of four rows, each made on a thread of its own, taken in their order.
                std::vector<std::future<utils::SheetRows>> parts;
                // at is captured by value because the loop changes it, while sheet and c outlive
                // the tasks. Rows are numbered from 1: six rows give one part starting at row 1
                // and one starting at row 5.
                for (size_t at = 0; at < c.rows.size(); at += 4)
                    parts.push_back(std::async(std::launch::async, [&sheet, &c, at] {
                        utils::SheetRows part(sheet, at + 1);
                        for (size_t i = at; i < std::min(at + 4, c.rows.size()); ++i) part.AddRow(c.rows[i]);
                        return part;
                    }));
                // Later parts may still be in the making while earlier ones are added, so building
                // a SheetRows must not clash with AddRows on the same sheet.
                for (auto& p : parts) sheet.AddRows(p.get());
                // The next part has to start at Rows() + 1, and this one skips a row. The refusal
                // must leave the sheet as it was, because Save and the comparison still follow.
                utils::SheetRows late(sheet, sheet.Rows() + 2);  // rows out of turn
                EXPECT_THROW(sheet.AddRows(std::move(late)), utils::ExcelError);
            }
            EXPECT_FALSE(std::filesystem::exists(dir + "/ours.xlsx"));
            sheet.Save();
            EXPECT_EQ(sheet.Rows(), c.rows.size());
            LibraryFile(dir + "/theirs.xlsx", "data", c.titles, c.rows);

            EXPECT_TRUE(Shell("unzip -tq " + dir + "/ours.xlsx").second);
            auto [names, listed] = Shell("unzip -Z1 " + dir + "/ours.xlsx");
            ASSERT_TRUE(listed);
            // -Z1 prints one name per line in archive order, so equal output means the same parts
            // in the same order.
            EXPECT_EQ(names, Shell("unzip -Z1 " + dir + "/theirs.xlsx").first);
            std::filesystem::remove_all(dir + "/x");
            std::filesystem::create_directories(dir + "/x");
            ASSERT_TRUE(Shell("unzip -qo " + dir + "/ours.xlsx -d " + dir + "/x/ours && unzip -qo " + dir +
                              "/theirs.xlsx -d " + dir + "/x/theirs")
                            .second);
            std::istringstream list(names);
            for (std::string part; std::getline(list, part);) {
                const std::string text = ReadBytes(dir + "/x/ours/" + part);
                pugi::xml_document doc;
                EXPECT_TRUE(doc.load_buffer(text.data(), text.size())) << part;
                if (part != "docProps/core.xml") {
                    // The comparison sits inside EXPECT_TRUE so that a failure prints only the
                    // first 2000 characters; EXPECT_EQ would print both parts, and a sheet can run
                    // to more than a megabyte.
                    EXPECT_TRUE(text == ReadBytes(dir + "/x/theirs/" + part)) << part << "\n"
                                                                              << text.substr(0, 2000);
                }
            }
        }
    }
}

TEST(Excel, SheetWriterFailures) {
    EXPECT_THROW(utils::SheetWriter("/nonexistent/x.xlsx", "bad[name]", {"a"}), utils::ExcelError);
    const std::string missing = ::testing::TempDir() + testsupport::UniqueName("no_folder_") + "/x.xlsx";
    utils::SheetWriter sheet(missing, "data", {"a"});
    // A cell takes at most 32767 characters. The refused row must not spoil the writer, since the
    // next one, exactly at the limit, has to be accepted.
    EXPECT_THROW(sheet.AddRow({Str(std::string(32768, 'x'))}), utils::ExcelError);
    sheet.AddRow({Str(std::string(32767, 'x'))});
    EXPECT_THROW(sheet.Save(), utils::ExcelError);  // its folder does not exist
    EXPECT_FALSE(std::filesystem::exists(missing));
    // Save ends the writing even when it fails, so a later row is refused.
    EXPECT_THROW(sheet.AddRow({Str("late")}), utils::ExcelError);
}

// Column names count in 26 letters without a zero: 26 names have one letter (0 to 25) and 676 have
// two (26 to 701), so 702 is the first with three, AAA.
TEST(Excel, ColumnNames) {
    struct Case {
        size_t index;
        const char* name;
    } cases[] = {{0, "A"}, {25, "Z"}, {26, "AA"}, {27, "AB"}, {51, "AZ"}, {52, "BA"}, {701, "ZZ"}, {702, "AAA"}};
    for (const auto& c : cases) EXPECT_EQ(utils::getColumnName(c.index, 8), c.name) << c.index;
}

}  // namespace
}  // namespace utility_excel_test
