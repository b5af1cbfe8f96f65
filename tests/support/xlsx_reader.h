// Reads the cells of one sheet of an xlsx file: the archive with unzip(1), its parts with an
// XML parser. Shared and inline strings come back as texts, numbers as numbers.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace testsupport {

struct XlsxCell {
    bool number = false;  // a numeric cell; otherwise a text
    std::string text;     // the text, or the number as written in the file
    double value = 0;     // the number
};

struct XlsxSheet {
    std::vector<std::string> sheets;        // every sheet name of the workbook, in order
    std::map<std::string, XlsxCell> cells;  // by reference ("A1"); blank cells are absent
    int rows = 0;                           // the last row that holds a cell

    const XlsxCell* At(const std::string& ref) const;
    // The text of a text cell; "" for a blank one (a number fails the test).
    std::string Text(const std::string& ref) const;
    // The value of a numeric cell (anything else fails the test).
    double Number(const std::string& ref) const;
    // The references of the row's cells ("A2", "E2", ...).
    std::vector<std::string> RowRefs(int row) const;
};

// The sheet of that name (throws std::runtime_error when the file or the sheet cannot be read).
XlsxSheet ReadXlsx(const std::string& bytes, const std::string& sheetName);

}  // namespace testsupport
