/*
 * Finds a sheet's part by following the workbook's links and turns its filled cells into texts or
 * numbers by their type attribute. ReadXlsx goes from the sheet name to a relationship id and on
 * to the part's path, loads the shared strings, then reads the rows. Asking the result for the
 * wrong kind of cell fails the test but lets it go on, while an unreadable part throws.
 */
#include "tests/support/xlsx_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <pugixml.hpp>
#include <stdexcept>

#include "tests/support/unzip.h"

namespace testsupport {
namespace {

pugi::xml_document Parse(const std::string& bytes, const std::string& member) {
    std::string text = ZipMember(bytes, member);
    // load_buffer copies the text, so the document may outlive it.
    pugi::xml_document doc;
    if (text.empty() || !doc.load_buffer(text.data(), text.size()))
        throw std::runtime_error("xlsx part " + member + " cannot be read");
    return doc;
}

// The text of a string item (<si> or <is>): its <t>, or the <t> of each run.
std::string ItemText(const pugi::xml_node& item) {
    if (auto t = item.child("t")) return t.text().get();
    std::string out;
    for (auto r : item.children("r")) out += r.child("t").text().get();
    return out;
}

int RowOf(const std::string& ref) {
    size_t i = 0;
    while (i < ref.size() && ref[i] >= 'A' && ref[i] <= 'Z') ++i;
    // For "AB12" the letters end at 2 and "12" gives row 12.
    return std::stoi(ref.substr(i));
}

}  // namespace

const XlsxCell* XlsxSheet::At(const std::string& ref) const {
    auto it = cells.find(ref);
    return it == cells.end() ? nullptr : &it->second;
}

std::string XlsxSheet::Text(const std::string& ref) const {
    const XlsxCell* c = At(ref);
    if (!c) return "";
    EXPECT_FALSE(c->number) << ref << " holds the number " << c->text;
    return c->text;
}

double XlsxSheet::Number(const std::string& ref) const {
    const XlsxCell* c = At(ref);
    EXPECT_TRUE(c && c->number) << ref << " holds no number";
    // The expectation above does not stop the test, so a missing cell must still be guarded
    // against here.
    return c && c->number ? c->value : 0;
}

std::vector<std::string> XlsxSheet::RowRefs(int row) const {
    std::vector<std::string> out;
    for (const auto& [ref, _] : cells)
        if (RowOf(ref) == row) out.push_back(ref);
    // Column order: shorter names first (Z before AA), then by letters.
    std::sort(out.begin(), out.end(), [](const std::string& a, const std::string& b) {
        return a.size() != b.size() ? a.size() < b.size() : a < b;
    });
    return out;
}

XlsxSheet ReadXlsx(const std::string& bytes, const std::string& sheetName) {
    XlsxSheet sheet;
    auto book = Parse(bytes, "xl/workbook.xml");
    auto rels = Parse(bytes, "xl/_rels/workbook.xml.rels");
    std::string target;
    for (auto s : book.child("workbook").child("sheets").children("sheet")) {
        sheet.sheets.push_back(s.attribute("name").value());
        // The loop goes on past the wanted sheet, since sheets lists the names of all.
        if (sheet.sheets.back() != sheetName) continue;
        const std::string rid = s.attribute("r:id").value();
        for (auto r : rels.child("Relationships").children("Relationship"))
            if (rid == r.attribute("Id").value()) target = r.attribute("Target").value();
    }
    if (target.empty()) throw std::runtime_error("the workbook has no sheet " + sheetName);
    // A target with a leading slash counts from the archive's root, any other from xl/:
    // "worksheets/sheet1.xml" becomes "xl/worksheets/sheet1.xml".
    if (target.front() == '/')
        target = target.substr(1);
    else
        target = "xl/" + target;

    std::vector<std::string> shared;
    // A workbook may have no shared strings, and Parse would throw on the missing part.
    if (!ZipMember(bytes, "xl/sharedStrings.xml").empty()) {
        auto strings = Parse(bytes, "xl/sharedStrings.xml");
        for (auto si : strings.child("sst").children("si")) shared.push_back(ItemText(si));
    }

    auto doc = Parse(bytes, target);
    for (auto row : doc.child("worksheet").child("sheetData").children("row")) {
        for (auto c : row.children("c")) {
            const std::string ref = c.attribute("r").value();
            const std::string type = c.attribute("t").value();
            XlsxCell cell;
            if (type == "s") {
                // The value is an index from 0 into the shared strings; at() throws when it is out
                // of range.
                cell.text = shared.at(std::stoul(c.child("v").text().get()));
            } else if (type == "inlineStr") {
                cell.text = ItemText(c.child("is"));
            } else if (type == "str") {
                cell.text = c.child("v").text().get();
            } else if (c.child("v")) {
                // What is left with a value is taken as a number, and stod throws if it does not
                // start with one.
                cell.number = true;
                cell.text = c.child("v").text().get();
                cell.value = std::stod(cell.text);
            } else {
                continue;  // blank (styled) cell
            }
            sheet.cells[ref] = cell;
            sheet.rows = std::max(sheet.rows, RowOf(ref));
        }
    }
    return sheet;
}

}  // namespace testsupport
