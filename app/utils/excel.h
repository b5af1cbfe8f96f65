// Spreadsheet downloads (xlsx). `Excel` is the one exporter:
//
//   utils::Excel.ExportByStruct(r.Reply(), titles, rows, "全局日志导出-" + ctx.ReqId, "Tarvo");
//   auto book = utils::Excel.ExportExcel("订单", titles, cells);   // then book->Bytes()
//
// Workbooks are written with libxlsxwriter, which writes files only: a workbook lives in a
// temporary file that is read back and removed when its bytes are taken. Failures of the
// library (an invalid sheet or column name, a failed write) are thrown as ExcelError with the
// library's text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "utility/datetime.h"
#include "utility/record/record.h"

namespace http {
class Response;
}
namespace model {
class Context;
}

namespace utils {

class ExcelError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One cell value, written in its own type; an empty cell stays blank.
using Cell = std::variant<std::monostate, int64_t, double, std::string, utility::DateTime>;
using CellRow = std::vector<Cell>;

template <class M>
Cell ToCell(const M& v) {
    if constexpr (rec::IsOptional<M>::value) {
        return v ? ToCell(*v) : Cell{};
    } else if constexpr (std::is_same_v<M, bool>) {
        return Cell{static_cast<int64_t>(v ? 1 : 0)};
    } else if constexpr (std::is_integral_v<M>) {
        return Cell{static_cast<int64_t>(v)};
    } else if constexpr (std::is_floating_point_v<M>) {
        return Cell{static_cast<double>(v)};
    } else if constexpr (std::is_same_v<M, utility::DateTime>) {
        return Cell{v};
    } else {
        return Cell{std::string(v)};
    }
}

// The fields of a flat record, in declaration order.
template <rec::Record T>
CellRow ToCells(const T& record) {
    CellRow row;
    rec::ForEachField(record, [&](const auto&, const auto& member) { row.push_back(ToCell(member)); });
    return row;
}

// A finished workbook.
class Workbook {
public:
    struct Impl;
    explicit Workbook(std::unique_ptr<Impl> impl);
    ~Workbook();  // removes the temporary file
    Workbook(const Workbook&) = delete;
    Workbook& operator=(const Workbook&) = delete;

    // Closes the workbook and answers the xlsx file's bytes (once; later calls answer the
    // same bytes). Throws ExcelError when the file cannot be written.
    const std::string& Bytes();

    // Writes the value into the cell ("A1") of the named sheet. Throws ExcelError for a sheet
    // the workbook does not have or a cell name that names no cell.
    void SetCellValue(std::string_view sheet, std::string_view cell, const Cell& value);
    // The sheet the file opens on (ExcelError for a sheet the workbook does not have).
    void SetActiveSheet(std::string_view sheet);

    Impl& impl() { return *impl_; }

private:
    std::unique_ptr<Impl> impl_;
};

// A workbook of one sheet written row by row into the file at `path`, for exports of many rows:
// the file libxlsxwriter's constant-memory mode writes (inline strings, the same parts), but the
// sheet's XML is made here as the rows come and deflated, a megabyte at a time, on other threads
// at zlib's fastest level while the next rows are made; the workbook's other parts are the
// library's. It holds the compressed sheet (about a tenth of its XML) until Save; nothing is
// written at `path` before Save. One thread at a time may use a writer.
//
//   utils::SheetWriter sheet(path, "data", titles);
//   sheet.AddRow({Cell{std::string("A-1")}, Cell{int64_t{3}}});
//   sheet.Save();
namespace detail {
struct SheetXml;  // the text of rows made so far (excel.cpp)
}  // namespace detail

class SheetRows;

class SheetWriter {
public:
    // The titles in row 1, in the columns getColumnName names. ExcelError for an invalid sheet
    // name or a failed write.
    SheetWriter(std::string path, std::string_view sheetName, const std::vector<std::string>& titles);
    ~SheetWriter();  // a writer never saved leaves no file at its path
    SheetWriter(const SheetWriter&) = delete;
    SheetWriter& operator=(const SheetWriter&) = delete;

    // The next row, from row 2: value i under title i; values past the last title are not
    // written, missing ones leave their cells blank. ExcelError on a failed write.
    void AddRow(const CellRow& row);
    // The rows added so far (the title row not counted).
    size_t Rows() const { return rows_; }
    const std::string& Path() const { return path_; }
    // The rows made apart (see SheetRows), which must be the next ones: rows.First() is
    // Rows() + 1. ExcelError for rows out of turn, or on a failed write.
    void AddRows(SheetRows&& rows);
    // Writes the file, once; ExcelError when it cannot be written (its folder missing, say).
    void Save();

private:
    friend class SheetRows;
    struct Impl;
    std::unique_ptr<Impl> impl_;
    std::string path_;
    size_t width_ = 0;
    size_t rows_ = 0;
};

// Rows of a writer's sheet made apart from it, on any thread (several at once, each its own),
// from a row given when they are made; the writer takes them in their turn with AddRows. The
// text is the one AddRow makes, so a sheet written in parts is the sheet written row by row.
//
//   utils::SheetRows part(sheet, sheet.Rows() + 1);  // on another thread, say
//   part.AddRow(row);
//   sheet.AddRows(std::move(part));
class SheetRows {
public:
    // `first` counts as the writer's rows do: 1 the first after the titles.
    SheetRows(const SheetWriter& sheet, size_t first);
    SheetRows(SheetRows&&) noexcept;
    SheetRows& operator=(SheetRows&&) noexcept;
    ~SheetRows();
    // The next row, as SheetWriter::AddRow (ExcelError for a text too long or past the sheet's last row).
    void AddRow(const CellRow& row);
    size_t First() const { return first_; }
    size_t Rows() const { return rows_; }

private:
    friend class SheetWriter;
    std::unique_ptr<detail::SheetXml> xml_;
    size_t first_ = 0;
    size_t rows_ = 0;
    size_t width_ = 0;
};

class excel {
public:
    // Writes the records (flat records, one per row from row 2, their fields from column A)
    // under the titles (row 1) as the download "<fileName>.xlsx" into the reply: every cell of
    // the title columns in grey 13-point Arial, centred; columns 30 wide, the title row 30
    // points high. Columns are named by one letter, so more than 26 titles fail when the
    // column widths are set. Nothing is written to the reply on failure.
    template <rec::Record T>
    void ExportByStruct(http::Response& w, const std::vector<std::string>& titles, const std::vector<T>& records,
                        std::string_view fileName, std::string_view sheetName) const {
        std::vector<CellRow> rows;
        rows.reserve(records.size());
        for (const auto& r : records) rows.push_back(ToCells(r));
        ExportRows(w, titles, rows, fileName, sheetName);
    }
    // The same for rows already made of cells.
    void ExportRows(http::Response& w, const std::vector<std::string>& titles, const std::vector<CellRow>& rows,
                    std::string_view fileName, std::string_view sheetName) const;

    // A workbook with the default sheet "Sheet1" and the named sheet (the active one): the
    // titles in row 1, row k of `rows` in row k + 2, value i under title i (values past the
    // last title are not written, missing values leave their cells blank).
    // A workbook with the one sheet "Sheet1", to fill cell by cell.
    std::unique_ptr<Workbook> NewFile() const;

    std::unique_ptr<Workbook> ExportExcel(std::string_view sheetName, const std::vector<std::string>& titles,
                                          const std::vector<CellRow>& rows) const;
};

extern const excel Excel;

// A console export: the records as the download "<fileName>.xlsx" into the reply of the
// context's request (ExportByStruct, sheet "Tarvo"), then the envelope the request log sees,
// code 0 "导出成功", kept in the context as the written reply. A failure of the writer throws
// std::runtime_error "ExportByStruct:<reason>" and nothing is sent.
void ExportCellsToReply(model::Context& ctx, const std::vector<std::string>& titles,
                        const std::vector<CellRow>& rows, std::string_view fileName);
template <rec::Record T>
void ExportToReply(model::Context& ctx, const std::vector<std::string>& titles, const std::vector<T>& records,
                   std::string_view fileName) {
    std::vector<CellRow> rows;
    rows.reserve(records.size());
    for (const auto& r : records) rows.push_back(ToCells(r));
    ExportCellsToReply(ctx, titles, rows, fileName);
}

// The letters of column `index` (0 is A): A..Z, AA..AZ, BA, ... ZZ, AAA. `capacityHint` only
// sizes the buffer.
std::string getColumnName(size_t index, size_t capacityHint = 3);

// Query escaping of a download name: letters, digits and "-_.~" stay, a space becomes "+",
// every other byte "%XX".
std::string QueryEscape(std::string_view text);

}  // namespace utils
