#include "app/utils/excel.h"

#include <unistd.h>
#include <xlsxwriter.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <sstream>

#include "app/model/context.h"
#include "app/model/response.h"
#include "internal/http/request.h"

namespace utils {

const excel Excel{};

struct Workbook::Impl {
    std::string path;
    lxw_workbook* book = nullptr;
    lxw_format* dateFormat = nullptr;
    bool closed = false;
    std::string bytes;

    ~Impl() {
        if (book) {
            lxw_workbook_free(book);
            book = nullptr;
        }
        if (!path.empty()) ::unlink(path.c_str());
    }
};

namespace {

[[noreturn]] void Fail(lxw_error err) { throw ExcelError(lxw_strerror(err)); }

void Check(lxw_error err) {
    if (err != LXW_NO_ERROR) Fail(err);
}

// A workbook in a new temporary file.
std::unique_ptr<Workbook::Impl> NewBook() {
    auto impl = std::make_unique<Workbook::Impl>();
    const char* dir = std::getenv("TMPDIR");
    std::string tmpl = std::string(dir && *dir ? dir : "/tmp") + "/tarvo-xlsx-XXXXXX";
    int fd = ::mkstemp(tmpl.data());
    if (fd < 0) throw ExcelError(std::string("xlsx temporary file: ") + std::strerror(errno));
    ::close(fd);
    impl->path = tmpl;
    impl->book = workbook_new(impl->path.c_str());
    if (!impl->book) throw ExcelError(lxw_strerror(LXW_ERROR_MEMORY_MALLOC_FAILED));
    impl->dateFormat = workbook_add_format(impl->book);
    if (impl->dateFormat) format_set_num_format(impl->dateFormat, "yyyy-mm-dd hh:mm:ss");
    return impl;
}

lxw_worksheet* AddSheet(Workbook::Impl& b, std::string_view name) {
    std::string n(name);
    Check(workbook_validate_sheet_name(b.book, n.c_str()));
    lxw_worksheet* ws = workbook_add_worksheet(b.book, n.c_str());
    if (!ws) Fail(LXW_ERROR_MEMORY_MALLOC_FAILED);
    return ws;
}

lxw_datetime ToLxw(const utility::DateTime& t) {
    std::time_t s = static_cast<std::time_t>(t.unix);
    std::tm tm{};
    gmtime_r(&s, &tm);
    return lxw_datetime{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min,
                        static_cast<double>(tm.tm_sec)};
}

// Writes one cell; a blank cell is only written when it carries a format.
lxw_error WriteCell(lxw_worksheet* ws, lxw_row_t row, lxw_col_t col, const Cell& v, lxw_format* format,
                    lxw_format* dateFormat) {
    struct Visit {
        lxw_worksheet* ws;
        lxw_row_t row;
        lxw_col_t col;
        lxw_format* format;
        lxw_format* dateFormat;
        lxw_error operator()(std::monostate) const {
            return format ? worksheet_write_blank(ws, row, col, format) : LXW_NO_ERROR;
        }
        lxw_error operator()(int64_t n) const {
            return worksheet_write_number(ws, row, col, static_cast<double>(n), format);
        }
        lxw_error operator()(double n) const { return worksheet_write_number(ws, row, col, n, format); }
        lxw_error operator()(const std::string& s) const {
            return worksheet_write_string(ws, row, col, s.c_str(), format);
        }
        lxw_error operator()(const utility::DateTime& t) const {
            lxw_datetime dt = ToLxw(t);
            return worksheet_write_datetime(ws, row, col, &dt, dateFormat);
        }
    };
    return std::visit(Visit{ws, row, col, format, dateFormat}, v);
}

}  // namespace

Workbook::Workbook(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Workbook::~Workbook() = default;

const std::string& Workbook::Bytes() {
    if (impl_->closed) return impl_->bytes;
    lxw_workbook* book = impl_->book;
    impl_->book = nullptr;  // workbook_close frees it, whatever it answers
    impl_->closed = true;
    Check(workbook_close(book));
    std::ifstream in(impl_->path, std::ios::binary);
    if (!in) throw ExcelError("xlsx file cannot be read back: " + impl_->path);
    impl_->bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    ::unlink(impl_->path.c_str());
    impl_->path.clear();
    return impl_->bytes;
}

namespace {

lxw_worksheet* SheetNamed(Workbook::Impl& b, std::string_view name) {
    std::string n(name);
    lxw_worksheet* ws = b.book ? workbook_get_worksheet_by_name(b.book, n.c_str()) : nullptr;
    if (!ws) throw ExcelError("sheet " + n + " does not exist");
    return ws;
}

// A cell name: column letters A to XFD, then a row number from 1 to 1048576.
bool IsCellName(std::string_view cell) {
    size_t letters = 0;
    while (letters < cell.size() && cell[letters] >= 'A' && cell[letters] <= 'Z') ++letters;
    std::string_view digits = cell.substr(letters);
    if (letters == 0 || letters > 3 || digits.empty() || digits.size() > 7 || digits[0] == '0') return false;
    for (char c : digits)
        if (c < '0' || c > '9') return false;
    if (letters == 3 && cell.substr(0, 3) > "XFD") return false;
    return std::stol(std::string(digits)) <= 1048576;
}

}  // namespace

void Workbook::SetCellValue(std::string_view sheet, std::string_view cell, const Cell& value) {
    lxw_worksheet* ws = SheetNamed(*impl_, sheet);
    if (!IsCellName(cell)) throw ExcelError("invalid cell name \"" + std::string(cell) + "\"");
    std::string name(cell);
    Check(WriteCell(ws, lxw_name_to_row(name.c_str()), lxw_name_to_col(name.c_str()), value, nullptr,
                    impl_->dateFormat));
}

void Workbook::SetActiveSheet(std::string_view sheet) { worksheet_activate(SheetNamed(*impl_, sheet)); }

std::unique_ptr<Workbook> excel::NewFile() const {
    auto book = std::make_unique<Workbook>(NewBook());
    AddSheet(book->impl(), "Sheet1");
    return book;
}

void excel::ExportRows(http::Response& w, const std::vector<std::string>& titles, const std::vector<CellRow>& rows,
                       std::string_view fileName, std::string_view sheetName) const {
    Workbook book(NewBook());
    Workbook::Impl& b = book.impl();
    lxw_worksheet* ws = AddSheet(b, sheetName);

    // The style of every cell; without it the cells are written plain.
    lxw_format* style = workbook_add_format(b.book);
    lxw_format* dateStyle = workbook_add_format(b.book);
    for (lxw_format* f : {style, dateStyle}) {
        if (!f) continue;
        format_set_font_color(f, 0x666666);
        format_set_font_size(f, 13);
        format_set_font_name(f, "arial");
        format_set_align(f, LXW_ALIGN_CENTER);
        format_set_align(f, LXW_ALIGN_VERTICAL_CENTER);
    }
    if (dateStyle) format_set_num_format(dateStyle, "yyyy-mm-dd hh:mm:ss");
    else dateStyle = b.dateFormat;

    // Columns are named by a single letter, "A" + i: there is none after Z.
    const size_t width = titles.size();
    for (size_t i = 0; i < width && i < 26; ++i)
        worksheet_write_string(ws, 0, static_cast<lxw_col_t>(i), titles[i].c_str(), style);
    Check(worksheet_set_row(ws, 0, 30, style));
    if (width > 0) {
        if (width > 26) {
            char last = static_cast<char>('A' + (width - 1) % 256);
            throw ExcelError(std::string("invalid column name \"") + last + "\"");
        }
        Check(worksheet_set_column(ws, 0, static_cast<lxw_col_t>(width - 1), 30, nullptr));
    }

    for (size_t k = 0; k < rows.size(); ++k) {
        const auto row = static_cast<lxw_row_t>(k + 1);
        const CellRow& cells = rows[k];
        lxw_error err = LXW_NO_ERROR;
        for (size_t i = 0; i < cells.size() && err == LXW_NO_ERROR; ++i) {
            if (i >= 26) {
                err = LXW_ERROR_WORKSHEET_INDEX_OUT_OF_RANGE;
                break;
            }
            const bool date = std::holds_alternative<utility::DateTime>(cells[i]);
            err = WriteCell(ws, row, static_cast<lxw_col_t>(i), cells[i], date ? dateStyle : style, dateStyle);
        }
        // Title columns the record does not fill still carry the style.
        for (size_t i = cells.size(); i < width; ++i)
            if (style) worksheet_write_blank(ws, row, static_cast<lxw_col_t>(i), style);
        Check(err);
    }

    const std::string& bytes = book.Bytes();
    w.SetHeader("Content-Type", "application/octet-stream");
    w.SetHeader("Content-Disposition", "attachment; filename=" + QueryEscape(fileName) + ".xlsx");
    w.SetHeader("Content-Transfer-Encoding", "binary");
    w.SetHeader("Access-Control-Expose-Headers", "Content-Disposition");
    w.ClearBuffer();
    w.Write(bytes);
}

std::unique_ptr<Workbook> excel::ExportExcel(std::string_view sheetName, const std::vector<std::string>& titles,
                                             const std::vector<CellRow>& rows) const {
    auto book = std::make_unique<Workbook>(NewBook());
    Workbook::Impl& b = book->impl();
    lxw_worksheet* first = AddSheet(b, "Sheet1");
    lxw_worksheet* ws = sheetName == "Sheet1" ? first : AddSheet(b, sheetName);

    auto at = [](size_t col, size_t row, lxw_row_t& r, lxw_col_t& c) {
        std::string name = getColumnName(col) + std::to_string(row);
        r = lxw_name_to_row(name.c_str());
        c = lxw_name_to_col(name.c_str());
    };
    for (size_t i = 0; i < titles.size(); ++i) {
        lxw_row_t r;
        lxw_col_t c;
        at(i, 1, r, c);
        Check(worksheet_write_string(ws, r, c, titles[i].c_str(), nullptr));
    }
    for (size_t k = 0; k < rows.size(); ++k) {
        for (size_t i = 0; i < titles.size() && i < rows[k].size(); ++i) {
            lxw_row_t r;
            lxw_col_t c;
            at(i, k + 2, r, c);
            Check(WriteCell(ws, r, c, rows[k][i], nullptr, b.dateFormat));
        }
    }
    worksheet_activate(ws);
    return book;
}

struct SheetWriter::Impl {
    lxw_workbook* book = nullptr;
    lxw_worksheet* sheet = nullptr;
    lxw_format* dateFormat = nullptr;
    std::string tmpdir;

    ~Impl() {
        if (book) lxw_workbook_free(book);
    }
};

SheetWriter::SheetWriter(std::string path, std::string_view sheetName, const std::vector<std::string>& titles)
    : impl_(std::make_unique<Impl>()), path_(std::move(path)), width_(titles.size()) {
    const char* dir = std::getenv("TMPDIR");
    impl_->tmpdir = dir && *dir ? dir : "/tmp";
    lxw_workbook_options options{};
    options.constant_memory = LXW_TRUE;
    options.tmpdir = impl_->tmpdir.data();
    impl_->book = workbook_new_opt(path_.c_str(), &options);
    if (!impl_->book) throw ExcelError(lxw_strerror(LXW_ERROR_MEMORY_MALLOC_FAILED));
    std::string name(sheetName);
    Check(workbook_validate_sheet_name(impl_->book, name.c_str()));
    impl_->sheet = workbook_add_worksheet(impl_->book, name.c_str());
    if (!impl_->sheet) Fail(LXW_ERROR_MEMORY_MALLOC_FAILED);
    impl_->dateFormat = workbook_add_format(impl_->book);
    if (impl_->dateFormat) format_set_num_format(impl_->dateFormat, "yyyy-mm-dd hh:mm:ss");
    for (size_t i = 0; i < titles.size(); ++i)
        Check(worksheet_write_string(impl_->sheet, 0, static_cast<lxw_col_t>(i), titles[i].c_str(), nullptr));
}

SheetWriter::~SheetWriter() = default;

void SheetWriter::AddRow(const CellRow& row) {
    if (!impl_->book) throw ExcelError("the workbook is already saved");
    const auto r = static_cast<lxw_row_t>(rows_ + 1);
    for (size_t i = 0; i < width_ && i < row.size(); ++i)
        Check(WriteCell(impl_->sheet, r, static_cast<lxw_col_t>(i), row[i], nullptr, impl_->dateFormat));
    ++rows_;
}

void SheetWriter::Save() {
    if (!impl_->book) throw ExcelError("the workbook is already saved");
    lxw_workbook* book = impl_->book;
    impl_->book = nullptr;  // workbook_close frees it, whatever it answers
    Check(workbook_close(book));
}

std::string getColumnName(size_t index, size_t capacityHint) {
    std::string out;
    out.reserve(capacityHint);
    if (index >= 26) out = getColumnName(index / 26 - 1, capacityHint);
    out.push_back(static_cast<char>('A' + index % 26));
    return out;
}

std::string QueryEscape(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size() * 3);
    for (unsigned char c : text) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
            c == '.' || c == '~') {
            out.push_back(static_cast<char>(c));
        } else if (c == ' ') {
            out.push_back('+');
        } else {
            out.push_back('%');
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 15]);
        }
    }
    return out;
}

void ExportCellsToReply(model::Context& ctx, const std::vector<std::string>& titles,
                        const std::vector<CellRow>& rows, std::string_view fileName) {
    if (!ctx.Request) throw std::runtime_error("ExportByStruct:no reply to write into");
    try {
        Excel.ExportRows(ctx.Request->Reply(), titles, rows, fileName, "Tarvo");
    } catch (const ExcelError& e) {
        throw std::runtime_error(std::string("ExportByStruct:") + e.what());
    }
    auto done = std::make_shared<model::Response>();
    done->Code = 0;
    done->Message = "导出成功";
    done->Timestamp = static_cast<int64_t>(std::time(nullptr));
    done->ReqId = ctx.ReqId;
    ctx.ComResponse = std::move(done);
}

}  // namespace utils
