#include "app/utils/excel.h"

#include <unistd.h>
#include <xlsxwriter.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <fstream>
#include <future>
#include <iterator>
#include <sstream>
#include <thread>

#include "app/model/context.h"
#include "app/model/response.h"
#include "internal/http/request.h"
#include "utility/logger.h"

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

// A temporary file name under TMPDIR (or /tmp); the file is made empty.
std::string TempPath() {
    const char* dir = std::getenv("TMPDIR");
    std::string tmpl = std::string(dir && *dir ? dir : "/tmp") + "/tarvo-xlsx-XXXXXX";
    int fd = ::mkstemp(tmpl.data());
    if (fd < 0) {
        // The folder and the system's words stay in the log; the reply reads the library's reason.
        utility::Error("xlsx temporary file in " + tmpl + ": " + std::strerror(errno));
        Fail(LXW_ERROR_CREATING_TMPFILE);
    }
    ::close(fd);
    return tmpl;
}

// A workbook in a new temporary file.
std::unique_ptr<Workbook::Impl> NewBook() {
    auto impl = std::make_unique<Workbook::Impl>();
    impl->path = TempPath();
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
    if (!in) {
        utility::Error("xlsx file cannot be read back: " + impl_->path);
        Fail(LXW_ERROR_CREATING_TMPFILE);
    }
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

// ---- SheetWriter ----------------------------------------------------------------------------
//
// libxlsxwriter compresses every part at zlib's default level, on one thread, when the workbook
// closes: for a sheet of a hundred megabytes of XML that is seconds after the last row. So the
// sheet part is written here, as the rows come, in the XML libxlsxwriter's constant-memory mode
// writes (the same cells, references and inline strings), and deflated in pieces on other threads
// while the next rows are made: each piece a deflate stream of its own that ends on a byte
// boundary without ending the whole (a sync flush), so that the pieces joined are one stream. The
// other parts of the file (workbook, styles, theme, properties) are libxlsxwriter's own: Save
// has it write an empty workbook with the sheet, and copies its entries with the sheet's data put
// in place of the empty one.

namespace {

constexpr size_t kPieceSize = size_t{1} << 20;  // XML bytes deflated together
constexpr int kPieceLevel = 1;                   // zlib's fastest: about 1.3 times the default's size
constexpr size_t kMaxRows = 1048576;
constexpr size_t kMaxColumns = 16384;
constexpr size_t kMaxText = 32767;  // characters of a cell's text
constexpr const char* kSheetPart = "xl/worksheets/sheet1.xml";
// The style index of the date format: the first and only format the sheet's cells use.
constexpr const char* kDateStyle = "1";

struct Piece {
    std::string data;
    uLong crc = 0;
    size_t size = 0;
};

Piece Deflate(std::string_view in, bool last) {
    Piece p;
    p.size = in.size();
    p.crc = crc32_z(0, reinterpret_cast<const Bytef*>(in.data()), in.size());
    z_stream z{};
    if (deflateInit2(&z, kPieceLevel, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw ExcelError(lxw_strerror(LXW_ERROR_MEMORY_MALLOC_FAILED));
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    z.avail_in = static_cast<uInt>(in.size());
    // XML shrinks to about a tenth: the buffer starts at a quarter and grows when that is short.
    p.data.resize(in.size() / 4 + 64);
    int rc = Z_OK;
    for (;;) {
        z.next_out = reinterpret_cast<Bytef*>(p.data.data()) + z.total_out;
        z.avail_out = static_cast<uInt>(p.data.size() - z.total_out);
        rc = deflate(&z, last ? Z_FINISH : Z_SYNC_FLUSH);
        // A flush is complete when it leaves room in the buffer; the end when deflate says so.
        if (last ? rc != Z_OK && rc != Z_BUF_ERROR : z.avail_out > 0) break;
        p.data.resize(p.data.size() * 2);
    }
    const bool done = last ? rc == Z_STREAM_END : (rc == Z_OK || rc == Z_BUF_ERROR) && z.avail_in == 0;
    p.data.resize(z.total_out);
    deflateEnd(&z);
    if (!done) throw ExcelError(lxw_strerror(LXW_ERROR_ZIP_FILE_ADD));
    return p;
}

void Append(Piece& whole, Piece&& next) {
    whole.crc = crc32_combine(whole.crc, next.crc, static_cast<z_off_t>(next.size));
    whole.size += next.size;
    whole.data += next.data;
}

// Pieces deflated on other threads, a few at a time, and joined in the order they came. The
// buffer of a piece deflated comes back for the XML of a later one (Spare).
class PieceDeflater {
public:
    void Add(std::string xml) {
        if (pending_.size() >= Parallel()) Collect();
        pending_.push_back(std::async(std::launch::async, [xml = std::move(xml)]() mutable {
            Piece p = Deflate(xml, false);
            return std::pair<Piece, std::string>(std::move(p), std::move(xml));
        }));
    }
    // An emptied buffer of an earlier piece (none at first).
    std::string Spare() {
        std::string s = std::move(spare_);
        s.clear();
        return s;
    }
    // Everything added, joined.
    Piece Finish() {
        while (!pending_.empty()) Collect();
        return std::move(done_);
    }

private:
    // Half the machine's cores, at least one and at most four: the request's own thread makes the
    // XML meanwhile, and other requests run beside it.
    static size_t Parallel() {
        static const size_t n = std::clamp<size_t>(std::thread::hardware_concurrency() / 2, 1, 4);
        return n;
    }
    void Collect() {
        auto f = std::move(pending_.front());
        pending_.pop_front();
        auto [piece, buffer] = f.get();
        Append(done_, std::move(piece));
        spare_ = std::move(buffer);
    }

    std::deque<std::future<std::pair<Piece, std::string>>> pending_;
    Piece done_;
    std::string spare_;
};

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// The text as libxlsxwriter writes it: &, < and > escaped, the control characters other than tab
// and line feed as "_xHHHH_" (the caller cuts a text at its first NUL, as the library does).
void AppendText(std::string& out, std::string_view s) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    size_t from = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        const auto c = static_cast<unsigned char>(s[i]);
        std::string_view rep;
        char ctl[7] = {'_', 'x', '0', '0', kHex[c >> 4], kHex[c & 15], '_'};
        if (c == '&') rep = "&amp;";
        else if (c == '<') rep = "&lt;";
        else if (c == '>') rep = "&gt;";
        else if (c < 0x20 && c != '\t' && c != '\n') rep = std::string_view(ctl, sizeof ctl);
        else continue;
        out.append(s.data() + from, i - from);
        out += rep;
        from = i + 1;
    }
    out.append(s.data() + from, s.size() - from);
}

// A number as libxlsxwriter writes it (printf's "%.16G").
void AppendNumber(std::string& out, double v) {
    char buf[40];
    char* end;
    if (std::fabs(v) < 1e15 && v == static_cast<double>(static_cast<int64_t>(v)) && !(v == 0 && std::signbit(v))) {
        end = std::to_chars(buf, buf + sizeof buf, static_cast<int64_t>(v)).ptr;
    } else {
        end = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, 16).ptr;
        for (char* p = buf; p != end; ++p)
            if (*p >= 'a' && *p <= 'z') *p = static_cast<char>(*p - 'a' + 'A');
    }
    out.append(buf, end);
}

uint16_t U16(const std::string& b, size_t at) {
    return static_cast<uint16_t>(static_cast<unsigned char>(b[at]) | static_cast<unsigned char>(b[at + 1])
                                                                         << 8);
}
uint32_t U32(const std::string& b, size_t at) {
    return U16(b, at) | static_cast<uint32_t>(U16(b, at + 2)) << 16;
}
void Put16(std::string& out, uint32_t v) {
    out.push_back(static_cast<char>(v & 0xff));
    out.push_back(static_cast<char>((v >> 8) & 0xff));
}
void Put32(std::string& out, uint32_t v) {
    Put16(out, v & 0xffff);
    Put16(out, v >> 16);
}

// One entry of a zip archive, its data still compressed.
struct ZipEntry {
    uint16_t madeBy = 0, needed = 0, flags = 0, method = 0, time = 0, date = 0, internal = 0;
    uint32_t crc = 0, csize = 0, usize = 0, external = 0;
    std::string name, data;
};

[[noreturn]] void BadSkeleton() { throw ExcelError(lxw_strerror(LXW_ERROR_ZIP_BAD_ZIP_FILE)); }

// The entries of the archive libxlsxwriter wrote (no zip64, no comment), in its order.
std::vector<ZipEntry> ReadZip(const std::string& b) {
    if (b.size() < 22 || U32(b, b.size() - 22) != 0x06054b50) BadSkeleton();
    const size_t eocd = b.size() - 22;
    const size_t count = U16(b, eocd + 10);
    size_t at = U32(b, eocd + 16);
    std::vector<ZipEntry> out;
    for (size_t i = 0; i < count; ++i) {
        if (at + 46 > b.size() || U32(b, at) != 0x02014b50) BadSkeleton();
        ZipEntry e;
        e.madeBy = U16(b, at + 4);
        e.needed = U16(b, at + 6);
        e.flags = U16(b, at + 8) & ~uint16_t{8};  // sizes in the header, no data descriptor
        e.method = U16(b, at + 10);
        e.time = U16(b, at + 12);
        e.date = U16(b, at + 14);
        e.crc = U32(b, at + 16);
        e.csize = U32(b, at + 20);
        e.usize = U32(b, at + 24);
        const size_t nameLen = U16(b, at + 28), extraLen = U16(b, at + 30), commentLen = U16(b, at + 32);
        e.internal = U16(b, at + 36);
        e.external = U32(b, at + 38);
        const size_t local = U32(b, at + 42);
        if (at + 46 + nameLen > b.size() || local + 30 > b.size() || U32(b, local) != 0x04034b50) BadSkeleton();
        e.name = b.substr(at + 46, nameLen);
        const size_t dataAt = local + 30 + U16(b, local + 26) + U16(b, local + 28);
        if (dataAt + e.csize > b.size()) BadSkeleton();
        e.data = b.substr(dataAt, e.csize);
        out.push_back(std::move(e));
        at += 46 + nameLen + extraLen + commentLen;
    }
    return out;
}

std::string Inflate(const ZipEntry& e) {
    if (e.method == 0) return e.data;
    std::string out(e.usize, '\0');
    z_stream z{};
    if (inflateInit2(&z, -MAX_WBITS) != Z_OK) BadSkeleton();
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(e.data.data()));
    z.avail_in = static_cast<uInt>(e.data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    const int rc = inflate(&z, Z_FINISH);
    inflateEnd(&z);
    if (rc != Z_STREAM_END || z.total_out != out.size()) BadSkeleton();
    return out;
}

void WriteZip(const std::string& path, const std::vector<ZipEntry>& entries) {
    std::string central;
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) throw ExcelError(lxw_strerror(LXW_ERROR_CREATING_XLSX_FILE));
    bool ok = true;
    uint64_t offset = 0;
    for (const auto& e : entries) {
        std::string head;
        Put32(head, 0x04034b50);
        for (uint32_t v : {uint32_t{e.needed}, uint32_t{e.flags}, uint32_t{e.method}, uint32_t{e.time}, uint32_t{e.date}})
            Put16(head, v);
        for (uint32_t v : {e.crc, e.csize, e.usize}) Put32(head, v);
        Put16(head, static_cast<uint32_t>(e.name.size()));
        Put16(head, 0);
        head += e.name;
        Put32(central, 0x02014b50);
        for (uint32_t v : {uint32_t{e.madeBy}, uint32_t{e.needed}, uint32_t{e.flags}, uint32_t{e.method},
                           uint32_t{e.time}, uint32_t{e.date}})
            Put16(central, v);
        for (uint32_t v : {e.crc, e.csize, e.usize}) Put32(central, v);
        for (uint32_t v : {static_cast<uint32_t>(e.name.size()), 0u, 0u, 0u, uint32_t{e.internal}}) Put16(central, v);
        Put32(central, e.external);
        Put32(central, static_cast<uint32_t>(offset));
        central += e.name;
        ok = ok && std::fwrite(head.data(), 1, head.size(), f) == head.size() &&
             std::fwrite(e.data.data(), 1, e.data.size(), f) == e.data.size();
        offset += head.size() + e.data.size();
    }
    if (offset > 0xffffffffu) ok = false;
    std::string end;
    Put32(end, 0x06054b50);
    for (uint32_t v : {0u, 0u, static_cast<uint32_t>(entries.size()), static_cast<uint32_t>(entries.size())})
        Put16(end, v);
    Put32(end, static_cast<uint32_t>(central.size()));
    Put32(end, static_cast<uint32_t>(offset));
    Put16(end, 0);
    ok = ok && std::fwrite(central.data(), 1, central.size(), f) == central.size() &&
         std::fwrite(end.data(), 1, end.size(), f) == end.size();
    ok = std::fclose(f) == 0 && ok;
    if (!ok) {
        ::unlink(path.c_str());
        throw ExcelError(lxw_strerror(LXW_ERROR_CREATING_XLSX_FILE));
    }
}

}  // namespace

// The text of rows, a piece at a time, and what the sheet's dimension and styles need to know
// of them.
struct detail::SheetXml {
    const std::vector<std::string>* columns = nullptr;  // the column letters, the writer's
    std::string xml;                                    // rows not handed to the deflater yet
    bool dates = false;
    bool anyCell = false;
    size_t minRow = 0, maxRow = 0, minCol = 0, maxCol = 0;

    void Mark(size_t row, size_t col) {
        if (!anyCell) {
            minRow = maxRow = row;
            minCol = maxCol = col;
            anyCell = true;
            return;
        }
        minRow = std::min(minRow, row);
        maxRow = std::max(maxRow, row);
        minCol = std::min(minCol, col);
        maxCol = std::max(maxCol, col);
    }

    // What the marks of `o`, rows made apart, add to these.
    void Join(const SheetXml& o) {
        dates = dates || o.dates;
        if (!o.anyCell) return;
        Mark(o.minRow, o.minCol);
        Mark(o.maxRow, o.maxCol);
    }

    // Row `row` (0 is the first) with its cells up to `width`; a row without cells is not written.
    void WriteRow(size_t row, const CellRow& cells, size_t width) {
        char num[24];
        const std::string_view r(num, static_cast<size_t>(std::to_chars(num, num + sizeof num, row + 1).ptr - num));
        const size_t start = xml.size();
        bool open = false;
        try {
            for (size_t i = 0; i < width && i < cells.size(); ++i) {
                const utils::Cell& c = cells[i];
                if (std::holds_alternative<std::monostate>(c)) continue;
                std::string_view text;
                if (const auto* s = std::get_if<std::string>(&c)) {
                    text = std::string_view(*s).substr(0, s->find('\0'));
                    if (text.empty()) continue;  // an empty text without a format is no cell
                    if (text.size() > kMaxText) {
                        size_t chars = 0;
                        for (char ch : text) chars += (static_cast<unsigned char>(ch) & 0xc0) != 0x80;
                        if (chars > kMaxText) Fail(LXW_ERROR_MAX_STRING_LENGTH_EXCEEDED);
                    }
                }
                if (!open) {
                    xml += "<row r=\"";
                    xml += r;
                    xml += "\">";
                    open = true;
                }
                xml += "<c r=\"";
                xml += (*columns)[i];
                xml += r;
                if (!text.empty()) {
                    xml += IsSpace(text.front()) || IsSpace(text.back())
                               ? "\" t=\"inlineStr\"><is><t xml:space=\"preserve\">"
                               : "\" t=\"inlineStr\"><is><t>";
                    AppendText(xml, text);
                    xml += "</t></is></c>";
                } else if (const auto* t = std::get_if<utility::DateTime>(&c)) {
                    lxw_datetime dt = ToLxw(*t);
                    xml += "\" s=\"";
                    xml += kDateStyle;
                    xml += "\"><v>";
                    AppendNumber(xml, lxw_datetime_to_excel_datetime(&dt));
                    xml += "</v></c>";
                    dates = true;
                } else {
                    xml += "\"><v>";
                    AppendNumber(xml, std::holds_alternative<int64_t>(c) ? static_cast<double>(std::get<int64_t>(c))
                                                                        : std::get<double>(c));
                    xml += "</v></c>";
                }
                Mark(row, i);
            }
        } catch (...) {
            xml.resize(start);
            throw;
        }
        if (open) xml += "</row>";
    }
};

struct SheetWriter::Impl {
    std::string sheetName;
    std::vector<std::string> columns;  // the column letters
    detail::SheetXml rows;             // its xml: rows not handed to the deflater yet
    PieceDeflater deflater;
    bool saved = false;

    void WriteRow(size_t row, const CellRow& cells, size_t width) {
        rows.WriteRow(row, cells, width);
        if (rows.xml.size() >= kPieceSize) {
            deflater.Add(std::move(rows.xml));
            rows.xml = deflater.Spare();
            rows.xml.reserve(kPieceSize + kPieceSize / 8);
        }
    }

    std::string Dimension() const {
        if (!rows.anyCell) return "A1";
        std::string first = columns[rows.minCol] + std::to_string(rows.minRow + 1);
        std::string last = columns[rows.maxCol] + std::to_string(rows.maxRow + 1);
        return first == last ? first : first + ":" + last;
    }
};

SheetWriter::SheetWriter(std::string path, std::string_view sheetName, const std::vector<std::string>& titles)
    : impl_(std::make_unique<Impl>()), path_(std::move(path)), width_(titles.size()) {
    impl_->sheetName = std::string(sheetName);
    // The library judges the name; nothing is written before Save.
    lxw_workbook* probe = workbook_new(path_.c_str());
    if (!probe) throw ExcelError(lxw_strerror(LXW_ERROR_MEMORY_MALLOC_FAILED));
    const lxw_error named = workbook_validate_sheet_name(probe, impl_->sheetName.c_str());
    lxw_workbook_free(probe);
    Check(named);
    if (width_ > kMaxColumns) Fail(LXW_ERROR_WORKSHEET_INDEX_OUT_OF_RANGE);
    impl_->columns.reserve(width_);
    for (size_t i = 0; i < width_; ++i) impl_->columns.push_back(getColumnName(i));
    impl_->rows.columns = &impl_->columns;
    impl_->rows.xml.reserve(kPieceSize + kPieceSize / 8);
    CellRow head;
    head.reserve(width_);
    for (const auto& t : titles) head.emplace_back(t);
    impl_->WriteRow(0, head, width_);
}

SheetWriter::~SheetWriter() = default;

void SheetWriter::AddRow(const CellRow& row) {
    if (impl_->saved) throw ExcelError("the workbook is already saved");
    if (rows_ + 1 >= kMaxRows) Fail(LXW_ERROR_WORKSHEET_INDEX_OUT_OF_RANGE);
    impl_->WriteRow(rows_ + 1, row, width_);
    ++rows_;
}

void SheetWriter::AddRows(SheetRows&& part) {
    if (impl_->saved) throw ExcelError("the workbook is already saved");
    if (part.first_ != rows_ + 1 || part.width_ != width_ || part.xml_->columns != &impl_->columns)
        throw ExcelError("rows out of turn");
    Impl& s = *impl_;
    s.rows.Join(*part.xml_);
    // The rows before, then the part's own text, each deflated apart: nothing is copied.
    if (!s.rows.xml.empty()) {
        s.deflater.Add(std::move(s.rows.xml));
        s.rows.xml = s.deflater.Spare();
    }
    if (!part.xml_->xml.empty()) s.deflater.Add(std::move(part.xml_->xml));
    rows_ += part.rows_;
    part.rows_ = 0;
}

SheetRows::SheetRows(const SheetWriter& sheet, size_t first)
    : xml_(std::make_unique<detail::SheetXml>()), first_(first), width_(sheet.width_) {
    xml_->columns = &sheet.impl_->columns;
}
SheetRows::SheetRows(SheetRows&&) noexcept = default;
SheetRows& SheetRows::operator=(SheetRows&&) noexcept = default;
SheetRows::~SheetRows() = default;

void SheetRows::AddRow(const CellRow& row) {
    if (first_ + rows_ + 1 > kMaxRows) Fail(LXW_ERROR_WORKSHEET_INDEX_OUT_OF_RANGE);
    xml_->WriteRow(first_ + rows_, row, width_);
    ++rows_;
}

void SheetWriter::Save() {
    Impl& s = *impl_;
    if (s.saved) throw ExcelError("the workbook is already saved");
    s.saved = true;
    // The workbook around the sheet, from the library: one empty sheet of that name (with a date
    // cell when the rows have dates, so that its styles hold the date format).
    std::string skeleton;
    {
        const std::string tmp = TempPath();
        lxw_workbook_options options{};
        options.constant_memory = LXW_TRUE;
        const std::string tmpdir = tmp.substr(0, tmp.rfind('/'));
        options.tmpdir = const_cast<char*>(tmpdir.c_str());
        lxw_workbook* book = workbook_new_opt(tmp.c_str(), &options);
        lxw_worksheet* ws = book ? workbook_add_worksheet(book, s.sheetName.c_str()) : nullptr;
        lxw_error err = ws ? LXW_NO_ERROR : LXW_ERROR_MEMORY_MALLOC_FAILED;
        if (ws && s.rows.dates) {
            lxw_format* date = workbook_add_format(book);
            format_set_num_format(date, "yyyy-mm-dd hh:mm:ss");
            lxw_datetime dt{2000, 1, 1, 0, 0, 0};
            err = worksheet_write_datetime(ws, 0, 0, &dt, date);
        }
        if (book) {
            const lxw_error closed = workbook_close(book);
            if (err == LXW_NO_ERROR) err = closed;
        }
        if (err == LXW_NO_ERROR) {
            std::ifstream in(tmp, std::ios::binary);
            skeleton.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
            if (!in.good() && !in.eof()) err = LXW_ERROR_ZIP_BAD_ZIP_FILE;
        }
        ::unlink(tmp.c_str());
        Check(err);
    }
    std::vector<ZipEntry> entries = ReadZip(skeleton);
    auto sheet = std::find_if(entries.begin(), entries.end(), [](const ZipEntry& e) { return e.name == kSheetPart; });
    if (sheet == entries.end()) BadSkeleton();
    // Its empty sheet data gives way to the rows, its dimension to theirs.
    const std::string empty = Inflate(*sheet);
    const size_t from = empty.find("<sheetData");
    const size_t close = empty.find("</sheetData>"), selfClosed = empty.find("<sheetData/>");
    const size_t to = close != std::string::npos ? close + 12 : selfClosed != std::string::npos ? selfClosed + 12 : 0;
    const size_t dim = empty.find("<dimension ref=\"");
    const size_t dimEnd = dim == std::string::npos ? dim : empty.find('"', dim + 16);
    if (from == std::string::npos || to == 0 || dimEnd == std::string::npos || dimEnd > from) BadSkeleton();
    if (s.rows.dates && empty.find(std::string("s=\"") + kDateStyle + "\"", from) > to) BadSkeleton();
    std::string head = empty.substr(0, dim + 16) + s.Dimension() + empty.substr(dimEnd, from - dimEnd);
    std::string tail = empty.substr(to);
    if (s.rows.anyCell) {
        head += "<sheetData>";
        tail.insert(0, "</sheetData>");
    } else {
        head += "<sheetData/>";
    }
    Piece part = Deflate(head, false);
    if (!s.rows.xml.empty()) s.deflater.Add(std::move(s.rows.xml));
    Append(part, s.deflater.Finish());
    Append(part, Deflate(tail, true));
    if (part.size > 0xffffffffu || part.data.size() > 0xffffffffu)
        throw ExcelError(lxw_strerror(LXW_ERROR_ZIP_FILE_ADD));
    sheet->method = Z_DEFLATED;
    sheet->crc = static_cast<uint32_t>(part.crc);
    sheet->usize = static_cast<uint32_t>(part.size);
    sheet->csize = static_cast<uint32_t>(part.data.size());
    sheet->data = std::move(part.data);
    WriteZip(path_, entries);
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
