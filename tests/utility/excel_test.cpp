#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "app/utils/excel.h"
#include "internal/http/request.h"
#include "tests/support/unzip.h"

namespace utility_excel_test {
namespace {

using testsupport::ZipMember;

size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

struct Line {
    int64_t Id = 0;
    std::string Name;
    double Price = 0;
    int32_t Qty = 0;
    std::string Note;
    std::optional<utility::DateTime> CreatedAt;
    std::string Region;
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
    EXPECT_NE(sheet.find("<v>45244.92"), std::string::npos) << sheet;

    std::string strings = ZipMember(w.Body(), "xl/sharedStrings.xml");
    for (const char* s : {"ID", "访问地", "苹果", "pear", "北京市-直辖市", "内网IP"})
        EXPECT_NE(strings.find(s), std::string::npos) << s;

    std::string styles = ZipMember(w.Body(), "xl/styles.xml");
    EXPECT_NE(styles.find("<sz val=\"13\"/><color rgb=\"FF666666\"/><name val=\"arial\"/>"), std::string::npos)
        << styles;
    EXPECT_NE(styles.find("<alignment horizontal=\"center\" vertical=\"center\"/>"), std::string::npos);
}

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

TEST(Excel, ExportExcelNamesColumnsPastZ) {
    std::vector<std::string> titles;
    for (int i = 0; i < 28; ++i) titles.push_back("h" + std::to_string(i));
    std::vector<utils::CellRow> rows(2);
    for (int64_t i = 0; i < 29; ++i) rows[0].emplace_back(std::in_place_type<int64_t>, i);  // one value past the titles
    rows[1].emplace_back(std::in_place_type<std::string>, "only");  // shorter than the titles
    rows[1].emplace_back(std::in_place_type<double>, 2.5);
    auto book = utils::Excel.ExportExcel("订单", titles, rows);
    const std::string bytes = book->Bytes();
    EXPECT_EQ(&book->Bytes(), &book->Bytes());

    std::string wb = ZipMember(bytes, "xl/workbook.xml");
    EXPECT_NE(wb.find("name=\"Sheet1\""), std::string::npos);
    EXPECT_NE(wb.find("name=\"订单\""), std::string::npos);
    EXPECT_NE(wb.find("activeTab=\"1\""), std::string::npos) << wb;

    EXPECT_EQ(ZipMember(bytes, "xl/worksheets/sheet1.xml").find("<c "), std::string::npos);
    std::string sheet = ZipMember(bytes, "xl/worksheets/sheet2.xml");
    EXPECT_NE(sheet.find("<c r=\"AA1\" t=\"s\">"), std::string::npos) << sheet;
    EXPECT_NE(sheet.find("<c r=\"AB1\" t=\"s\">"), std::string::npos);
    EXPECT_NE(sheet.find("<c r=\"AB2\"><v>27</v>"), std::string::npos);
    EXPECT_EQ(sheet.find("AC2"), std::string::npos);
    EXPECT_NE(sheet.find("<c r=\"B3\"><v>2.5</v>"), std::string::npos);
    EXPECT_EQ(sheet.find("C3"), std::string::npos);

    auto empty = utils::Excel.ExportExcel("Sheet1", {"a", "b"}, {});
    std::string only = ZipMember(empty->Bytes(), "xl/worksheets/sheet1.xml");
    EXPECT_NE(only.find("<dimension ref=\"A1:B1\"/>"), std::string::npos) << only;
    EXPECT_EQ(Count(ZipMember(empty->Bytes(), "xl/workbook.xml"), "<sheet "), 1u);
}

TEST(Excel, CellByCell) {
    auto book = utils::Excel.NewFile();
    book->SetCellValue("Sheet1", "XFD1048576", std::string("last"));
    book->SetCellValue("Sheet1", "C2", 2.5);
    for (const char* bad : {"", "A0", "1A", "a1", "XFE1", "A1048577", "AAAA1", "A1x"})
        EXPECT_THROW(book->SetCellValue("Sheet1", bad, int64_t{1}), utils::ExcelError) << bad;
    EXPECT_THROW(book->SetCellValue("Sheet2", "A1", int64_t{1}), utils::ExcelError);
    EXPECT_THROW(book->SetActiveSheet("Sheet2"), utils::ExcelError);
    book->SetActiveSheet("Sheet1");
    std::string sheet = ZipMember(book->Bytes(), "xl/worksheets/sheet1.xml");
    EXPECT_NE(sheet.find("<c r=\"C2\"><v>2.5</v>"), std::string::npos) << sheet;
    EXPECT_NE(sheet.find("<c r=\"XFD1048576\" t=\"s\">"), std::string::npos);
}

TEST(Excel, ColumnNames) {
    struct Case {
        size_t index;
        const char* name;
    } cases[] = {{0, "A"}, {25, "Z"}, {26, "AA"}, {27, "AB"}, {51, "AZ"}, {52, "BA"}, {701, "ZZ"}, {702, "AAA"}};
    for (const auto& c : cases) EXPECT_EQ(utils::getColumnName(c.index, 8), c.name) << c.index;
}

}  // namespace
}  // namespace utility_excel_test
