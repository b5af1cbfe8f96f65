/*
 * Turns one HTTP request into a decoded path, cookies and a single parameter object, then runs its
 * handler chain and holds the reply being built. Assign must come first: it stores the raw target,
 * headers and body, which stay unparsed until a getter asks for them. The parameter getters share
 * one ParseBody run, which takes the query first and then a form, multipart or JSON body, counting
 * values against one common limit. SetChain sets the entries and Next walks them through a shared
 * counter, turning an escaping exception into a 500 reply. The text helpers at namespace level
 * serve this parsing and are open to other callers.
 */
#include "internal/http/request.h"

#include <malloc.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <nlohmann/json.hpp>
#include <unordered_map>
#include <spdlog/spdlog.h>

#include "app/model/context.h"

namespace http {
namespace {

// Deeper JSON bodies are refused before parsing: encoding and copying recurse.
constexpr int kMaxJsonDepth = 128;

// The cast matters: std::tolower is undefined for a negative value other than EOF, which a plain
// char holding a byte of 0x80 or more can be.
char Lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

// Returns a view into the same text, so the caller keeps the storage alive. Line ends are stripped
// from the back but not from the front.
std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
        s.remove_suffix(1);
    return s;
}

// Gives 0 to 15 for a hex digit of either case ('b' gives 11) and -1 for anything else, so callers
// test for a negative value before combining digits.
int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool StartsWithIgnoreCase(std::string_view s, std::string_view prefix) {
    return s.size() >= prefix.size() && EqualsIgnoreCase(s.substr(0, prefix.size()), prefix);
}

// Where the value of parameter `name` of a header such as `form-data; name="a"; filename="b"`
// starts (just after "="), npos when the header has no such parameter. Quoted values are
// skipped whole, so `name="x; filename=y"` has no filename.
size_t FindHeaderParam(std::string_view header, std::string_view name) {
    // The text before the first ";" is the main value and is skipped. In `form-data; name="a"` the
    // ";" is at 9, the name starts at 11, "=" is at 15 and the answer for `name` is 16, the
    // opening quote, which HeaderParam then removes.
    size_t pos = header.find(';');
    while (pos != std::string_view::npos) {
        ++pos;
        while (pos < header.size() && (header[pos] == ' ' || header[pos] == '\t')) ++pos;
        size_t eq = header.find('=', pos);
        if (eq == std::string_view::npos) return eq;
        std::string_view pname = header.substr(pos, eq - pos);
        while (!pname.empty() && (pname.back() == ' ' || pname.back() == '\t')) pname.remove_suffix(1);
        size_t v = eq + 1;
        while (v < header.size() && (header[v] == ' ' || header[v] == '\t')) ++v;
        if (EqualsIgnoreCase(pname, name)) return v;
        // Past this parameter's value.
        if (v < header.size() && header[v] == '"') {
            // A backslash hides the character after it, so an escaped quote does not end the
            // value. On an unclosed quote v can run past the end; find then answers npos and the
            // loop ends.
            for (++v; v < header.size() && header[v] != '"'; ++v)
                if (header[v] == '\\') ++v;
            pos = header.find(';', v);
        } else {
            pos = header.find(';', v);
        }
    }
    return std::string_view::npos;
}

// Tells an absent parameter from an empty one, which HeaderParam cannot. A part with `filename=""`
// therefore still counts as a file.
bool HasHeaderParam(std::string_view header, std::string_view name) {
    return FindHeaderParam(header, name) != std::string_view::npos;
}

// The value of a parameter of a header such as `multipart/form-data; boundary=xyz` or
// `form-data; name="a"; filename="b.png"`; quotes removed. Empty when absent.
std::string HeaderParam(std::string_view header, std::string_view name) {
    size_t v = FindHeaderParam(header, name);
    if (v == std::string_view::npos) return {};
    std::string_view rest = header.substr(v);
    if (!rest.empty() && rest.front() == '"') {
        std::string out;
        // Starts behind the opening quote and drops the backslash of each escaped pair: `"a\"b"`
        // gives `a"b`. A backslash that is the very last character is kept, since nothing follows
        // it.
        for (size_t i = 1; i < rest.size() && rest[i] != '"'; ++i) {
            if (rest[i] == '\\' && i + 1 < rest.size()) ++i;
            out.push_back(rest[i]);
        }
        return out;
    }
    // An unquoted value runs to the next ";" or, as find then gives npos, to the end of the
    // header.
    return std::string(Trim(rest.substr(0, rest.find(';'))));
}

// The merged parameters: an insertion-ordered object with a hash index beside it, so that
// every insert costs the same however many names came before.
class ParamBuilder {
public:
    // `out` must already be an empty JSON object and outlive the builder. Members added to it by
    // other means would be unknown to the index, and a later Set of such a name would add it
    // twice.
    explicit ParamBuilder(Json& out) : out_(out) {}

    // A new name goes to the end; a known one keeps its place and gets the new value. With a=1 and
    // b=2 from the query, a body value b=5 leaves the order a, b and makes b 5. The index holds
    // positions, which stay right because nothing is removed.
    void Set(const std::string& name, Json value) {
        auto [it, fresh] = index_.try_emplace(name, Members().size());
        if (fresh)
            Members().emplace_back(name, std::move(value));
        else
            Members()[it->second].second = std::move(value);
    }

private:
    // Reaches the vector beneath the ordered object, whose own insert would compare the new name
    // with every earlier one.
    Json::object_t::Container& Members() { return out_.get_ref<Json::object_t&>(); }

    Json& out_;
    std::unordered_map<std::string, size_t> index_;
};

// Puts name → values into the merged parameters: one value as text, several (or a name
// ending in "[]") as a list.
void MergeValues(const Values& values, ParamBuilder& out) {
    for (const auto& [rawName, list] : values) {
        std::string_view name = rawName;
        // The length must exceed 2, so a parameter named just "[]" keeps its name instead of
        // becoming nameless. "ids[]=7" gives ids = ["7"], while "ids=7" gives the text "7".
        bool asList = name.size() > 2 && name.substr(name.size() - 2) == "[]";
        if (asList) name.remove_suffix(2);
        if (list.size() == 1 && !asList) {
            out.Set(std::string(name), list.front());
        } else {
            Json a = Json::array();
            a.get_ref<Json::array_t&>().reserve(list.size());
            for (const auto& v : list) a.push_back(v);
            // Values is a sorted map, so "a" comes before "a[]". When both are sent they meet
            // under the name "a" and the list replaces the text.
            out.Set(std::string(name), std::move(a));
        }
    }
}

// Why query or form values cannot be taken (too many, not UTF-8); empty when they can.
std::string CheckValues(const Values& values, const ParamLimits& limits, size_t& count) {
    if (values.size() > limits.maxObjectMembers)
        return "too many parameters: more than " + std::to_string(limits.maxObjectMembers) + " names";
    for (const auto& [name, list] : values) {
        // `count` belongs to the caller and carries on from the query to the body, so both draw on
        // one maxParams. With a limit of 20000, a query of 5 values leaves 19995 for the body.
        count += list.size();
        if (count > limits.maxParams)
            return "too many parameters: more than " + std::to_string(limits.maxParams) + " values";
        if (!IsValidUtf8(name)) return "a parameter name is not valid UTF-8";
        for (const auto& v : list)
            if (!IsValidUtf8(v)) return "the value of \"" + name + "\" is not valid UTF-8";
    }
    return {};
}

// Builds a JSON body in one pass: members go to the end of their object without a search
// (duplicate names are folded once the object is complete: the first position, the last
// value, as a parser that overwrites would give), and the limits are checked as values come.
class BodySax : public nlohmann::json_sax<Json> {
public:
    // `counted` is the number of query values already taken. The root and the limits are held by
    // reference and must outlive the parse.
    BodySax(Json& root, const ParamLimits& limits, size_t counted) : root_(root), limits_(limits), count_(counted) {}

    const std::string& Failure() const { return failure_; }

    // Each callback answers whether parsing may go on; a false stops the parser at once, with the
    // reason left in failure_.
    bool null() override { return Put(Json(nullptr)); }
    bool boolean(bool v) override { return Put(Json(v)); }
    bool number_integer(number_integer_t v) override { return Put(Json(v)); }
    bool number_unsigned(number_unsigned_t v) override { return Put(Json(v)); }
    bool number_float(number_float_t v, const string_t&) override { return Put(Json(v)); }
    bool string(string_t& v) override { return Put(Json(std::move(v))); }
    bool binary(binary_t&) override { return Fail("binary values are not JSON"); }

    bool start_object(std::size_t) override { return Open(Json::object()); }
    bool key(string_t& k) override {
        auto& members = stack_.back()->get_ref<Json::object_t&>();
        // Checked before the key is added, so with a limit of 1000 the 1001st key fails.
        // Duplicates are not folded yet and count as members here.
        if (members.size() >= limits_.maxObjectMembers)
            return Fail("an object has more than " + std::to_string(limits_.maxObjectMembers) + " members");
        // The cast picks the plain vector append over the ordered object's searching insert. The
        // null is a placeholder that Slot hands out for the value that follows.
        static_cast<Json::object_t::Container&>(members).emplace_back(std::move(k), nullptr);
        return true;
    }
    bool end_object() override {
        // Folding must come before the pop, while the top of the stack still points at the
        // finished object.
        FoldDuplicates(stack_.back()->get_ref<Json::object_t&>());
        stack_.pop_back();
        return true;
    }
    bool start_array(std::size_t) override { return Open(Json::array()); }
    bool end_array() override {
        stack_.pop_back();
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) override {
        // Keeps a reason that was set earlier. Otherwise the parser's own text, which tells the
        // position of the error, reaches ParamsError.
        if (failure_.empty()) failure_ = e.what();
        return false;
    }

private:
    // Where the next value goes: the root, the last key of the open object, or the end of
    // the open list.
    Json* Slot() {
        if (stack_.empty()) return &root_;
        Json& top = *stack_.back();
        // The parser reports a key before its value, so the last member is the one still waiting.
        if (top.is_object()) return &static_cast<Json::object_t::Container&>(top.get_ref<Json::object_t&>()).back().second;
        auto& list = top.get_ref<Json::array_t&>();
        list.emplace_back();
        return &list.back();
    }
    // Objects and lists count as well as plain values: {"a":[1,2]} uses 4, for the object, the
    // list and the two numbers.
    bool Count() {
        if (++count_ > limits_.maxParams)
            return Fail("too many parameters: more than " + std::to_string(limits_.maxParams) + " values");
        return true;
    }
    bool Put(Json v) {
        if (!Count()) return false;
        *Slot() = std::move(v);
        return true;
    }
    bool Open(Json v) {
        if (!Count()) return false;
        // Tested before the new level is added: 128 open levels are accepted and the 129th fails.
        if (stack_.size() >= static_cast<size_t>(kMaxJsonDepth)) return Fail("nested too deeply");
        // The value is moved into its final place before its address is stacked, so children are
        // written straight into the tree and no finished subtree has to be copied.
        Json* slot = Slot();
        *slot = std::move(v);
        stack_.push_back(slot);
        return true;
    }
    bool Fail(std::string why) {
        failure_ = std::move(why);
        return false;
    }
    static void FoldDuplicates(Json::object_t& obj) {
        auto& members = static_cast<Json::object_t::Container&>(obj);
        if (members.size() < 2) return;
        // The keys are views of the names inside `members`, so those strings must stay in place
        // while this map is in use.
        std::unordered_map<std::string_view, size_t> first;
        first.reserve(members.size());
        bool dup = false;
        for (size_t i = 0; i < members.size(); ++i) dup |= !first.try_emplace(members[i].first, i).second;
        if (!dup) return;
        Json::object_t::Container folded;
        folded.reserve(first.size());
        std::vector<size_t> last(members.size(), 0);
        // Later positions overwrite earlier ones, leaving the last position of each name at the
        // index of its first. For a:1, b:2, a:3 this gives last[0] = 2 and last[1] = 1, and the
        // folded object is a:3, b:2.
        for (size_t i = 0; i < members.size(); ++i) last[first[members[i].first]] = i;
        for (size_t i = 0; i < members.size(); ++i)
            if (first[members[i].first] == i) folded.emplace_back(members[i].first, std::move(members[last[i]].second));
        // A fresh vector is swapped in because members have const names and so cannot be assigned
        // over or shifted in place.
        members.swap(folded);
    }

    Json& root_;
    const ParamLimits& limits_;
    size_t count_;
    // The pointers lead into the parents' own vectors. They stay valid because a parent gets no
    // new element while a child is open; appending to one in that time could move its elements and
    // leave them dangling.
    std::vector<Json*> stack_;  // the open objects and lists
    std::string failure_;
};

// A multipart/form-data body: fields into `form`, files into `files`. Returns false when
// the body does not follow the boundary it names.
bool ParseMultipart(std::string_view body, const std::string& boundary, Values& form,
                    std::vector<UploadFile>& files) {
    if (boundary.empty()) return false;
    const std::string delim = "--" + boundary;
    // Text before the first delimiter is skipped. From here `pos` stands right behind a delimiter
    // at the top of each round.
    size_t pos = body.find(delim);
    if (pos == std::string_view::npos) return false;
    pos += delim.size();
    while (true) {
        // After a delimiter, "--" ends the body and whatever follows is ignored, while a line
        // break starts another part. Anything else is malformed; parts read until then remain in
        // `form` and `files`, and the caller clears them.
        if (body.substr(pos, 2) == "--") return true;  // closing delimiter
        if (body.substr(pos, 2) != "\r\n") return false;
        pos += 2;
        size_t headEnd = body.find("\r\n\r\n", pos);
        if (headEnd == std::string_view::npos) return false;
        std::string_view head = body.substr(pos, headEnd - pos);
        size_t dataStart = headEnd + 4;
        // The line break before a delimiter belongs to the delimiter, not to the data, so a file
        // keeps its own final line break. The leading "\r\n" also keeps a boundary text in the
        // middle of a line from ending the part.
        size_t next = body.find("\r\n" + delim, dataStart);
        if (next == std::string_view::npos) return false;
        std::string_view data = body.substr(dataStart, next - dataStart);

        std::string disposition, contentType;
        size_t lp = 0;
        while (lp <= head.size()) {
            size_t le = head.find("\r\n", lp);
            std::string_view line =
                head.substr(lp, le == std::string_view::npos ? std::string_view::npos : le - lp);
            size_t colon = line.find(':');
            if (colon != std::string_view::npos) {
                std::string_view hn = Trim(line.substr(0, colon));
                std::string_view hv = Trim(line.substr(colon + 1));
                if (EqualsIgnoreCase(hn, "Content-Disposition"))
                    disposition = hv;
                else if (EqualsIgnoreCase(hn, "Content-Type"))
                    contentType = hv;
            }
            if (le == std::string_view::npos) break;
            lp = le + 2;
        }
        std::string name = HeaderParam(disposition, "name");
        bool isFile = HasHeaderParam(disposition, "filename");
        // A part without a name cannot be addressed as a parameter and is passed over without an
        // error.
        if (!name.empty()) {
            if (isFile) {
                files.push_back(
                    UploadFile{name, HeaderParam(disposition, "filename"), contentType, std::string(data)});
            } else {
                form[name].emplace_back(data);
            }
        }
        // Steps over the 2 bytes of the line break and the delimiter, back to the position the
        // loop expects.
        pos = next + 2 + delim.size();
    }
}

}  // namespace

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (Lower(a[i]) != Lower(b[i])) return false;
    return true;
}

namespace {

// Decodes into `out`; answers false at the first malformed escape when `strict`.
bool Decode(std::string_view s, bool plusIsSpace, bool strict, std::string& out) {
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        char c = s[i];
        if (c == '%') {
            // Both digits must exist: for "%41" at i = 0, index 2 is below the size 3, and 4 and 1
            // give 4 * 16 + 1 = 65, "A". For a cut-off "%4" both stay -1.
            int hi = i + 2 < s.size() ? HexValue(s[i + 1]) : -1;
            int lo = i + 2 < s.size() ? HexValue(s[i + 2]) : -1;
            if (hi >= 0 && lo >= 0) {
                out.push_back(static_cast<char>(hi * 16 + lo));
                i += 2;
                // Goes round the "+" rule below, so "%2B" yields a real plus sign even where a
                // bare "+" means a space.
                continue;
            }
            if (strict) return false;
        }
        out.push_back(plusIsSpace && c == '+' ? ' ' : c);
    }
    return true;
}

}  // namespace

std::string UrlDecode(std::string_view s, bool plusIsSpace) {
    std::string out;
    Decode(s, plusIsSpace, false, out);
    return out;
}

std::optional<std::string> UrlDecodeStrict(std::string_view s, bool plusIsSpace) {
    std::string out;
    // On failure `out` holds the part decoded so far, which is dropped here.
    if (!Decode(s, plusIsSpace, true, out)) return std::nullopt;
    return out;
}

bool IsValidUtf8(std::string_view s) {
    size_t i = 0, n = s.size();
    while (i < n) {
        auto c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            ++i;
            continue;
        }
        size_t len;
        // Only the second byte ever needs a narrower range; later bytes are checked against the
        // plain 0x80 to 0xBF. E0 80 80 fails because 0x80 is below 0xA0.
        unsigned lo = 0x80, hi = 0xBF;  // allowed range of the second byte
        if (c >= 0xC2 && c <= 0xDF) {
            len = 2;
        } else if (c >= 0xE0 && c <= 0xEF) {
            len = 3;
            if (c == 0xE0) lo = 0xA0;  // overlong
            if (c == 0xED) hi = 0x9F;  // surrogates
        } else if (c >= 0xF0 && c <= 0xF4) {
            len = 4;
            if (c == 0xF0) lo = 0x90;  // overlong
            if (c == 0xF4) hi = 0x8F;  // beyond U+10FFFF
        } else {
            // Reached by a continuation byte without a lead, by C0 and C1, which could only start
            // overlong forms, and by F5 and above.
            return false;
        }
        // Must precede the reads below: a character cut off at the end of the text would otherwise
        // be read past its end.
        if (i + len > n) return false;
        auto c1 = static_cast<unsigned char>(s[i + 1]);
        if (c1 < lo || c1 > hi) return false;
        for (size_t k = 2; k < len; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
        i += len;
    }
    return true;
}

std::string SafeBaseName(std::string_view clientName) {
    // Both separators count whatever the server's platform, as the name follows the client's:
    // `C:\pics\..b.png` is cut to `..b.png` and ends as `b.png`.
    size_t cut = clientName.find_last_of("/\\");
    std::string_view base = cut == std::string_view::npos ? clientName : clientName.substr(cut + 1);
    std::string out;
    out.reserve(base.size());
    for (char c : base) {
        auto u = static_cast<unsigned char>(c);
        if (u >= 0x20 && u != 0x7F) out.push_back(c);
    }
    // Control characters are gone by now, so one placed before a dot cannot keep that dot from
    // being seen as leading.
    size_t first = out.find_first_not_of(". ");
    if (first == std::string::npos || !IsValidUtf8(out)) return {};
    out.erase(0, first);
    while (!out.empty() && (out.back() == '.' || out.back() == ' ')) out.pop_back();
    if (out.size() > 255) {
        // out[255] is the first byte to be dropped. If it continues a character, the cut moves
        // back to that character's lead: with a two-byte character at 254 and 255, `end` becomes
        // 254 and the whole character goes.
        size_t end = 255;
        while (end > 0 && (static_cast<unsigned char>(out[end]) & 0xC0) == 0x80) --end;  // whole characters
        out.resize(end);
    }
    return out;
}

// Adds to what `out` already holds. Pairs are split before decoding, so "a=x%26y" is one value,
// "x&y". The first "=" divides, so "a=b=c" gives "b=c"; a bare "a" gives an empty value, and "=1"
// has no name and is dropped.
void ParseUrlValues(std::string_view s, Values& out) {
    size_t pos = 0;
    while (pos <= s.size()) {
        size_t amp = s.find('&', pos);
        std::string_view pair =
            s.substr(pos, amp == std::string_view::npos ? std::string_view::npos : amp - pos);
        if (!pair.empty()) {
            size_t eq = pair.find('=');
            std::string name = UrlDecode(pair.substr(0, eq), true);
            std::string value =
                eq == std::string_view::npos ? std::string() : UrlDecode(pair.substr(eq + 1), true);
            if (!name.empty()) out[name].push_back(std::move(value));
        }
        if (amp == std::string_view::npos) break;
        pos = amp + 1;
    }
}

// ---- Response ---------------------------------------------------------------------------

void Response::SetHeader(std::string_view name, std::string_view value) {
    // Old entries are erased before the new value is copied, so `value` must not be a view into
    // this reply's own headers.
    RemoveHeader(name);
    headers_.emplace_back(name, value);
}

void Response::AddHeader(std::string_view name, std::string_view value) {
    headers_.emplace_back(name, value);
}

void Response::RemoveHeader(std::string_view name) {
    std::erase_if(headers_, [&](const auto& h) { return EqualsIgnoreCase(h.first, name); });
}

// The view points into the stored header and is good only until the headers next change.
std::string_view Response::Header(std::string_view name) const {
    for (const auto& [k, v] : headers_)
        if (EqualsIgnoreCase(k, name)) return v;
    return {};
}

// Status and headers stay as they are; a caller that replaces the body sets those itself, as Fail
// does.
void Response::ClearBuffer() {
    body_.clear();
    file_.clear();
    stream_ = nullptr;
}

// Text, file and stream exclude one another, so the other two are dropped. With an empty
// `contentType` a Content-Type set earlier stays.
void Response::ServeFile(std::string path, std::string_view contentType) {
    body_.clear();
    stream_ = nullptr;
    file_ = std::move(path);
    if (!contentType.empty()) SetHeader("Content-Type", contentType);
}

// Searches depth first and returns a pointer into `j`, so it is valid only while `j` lives
// unchanged. Integers are passed over, being finite by nature.
const Json* FindNonFinite(const Json& j) {
    if (j.is_number_float()) return std::isfinite(j.get<double>()) ? nullptr : &j;
    if (j.is_structured()) {
        for (const auto& e : j)
            if (const Json* bad = FindNonFinite(e)) return bad;
    }
    return nullptr;
}

// ---- Request ----------------------------------------------------------------------------

Request::Request() : arrival_(std::chrono::system_clock::now()) {}
// glibc keeps what a large reply freed in its arenas for later use, so the process would stay at
// its peak for good: the reply, the handler's result and the context are let go first, and the
// freed memory given back to the system.
Request::~Request() {
    // Members are destroyed only after this body has run, so without the explicit resets below the
    // trim would come while their memory is still in use. Small replies return early and skip its
    // cost.
    if (reply_.BufferLength() + reply_.StreamedBytes() < kGiveBackBytes) return;
    result_ = HandlerResult{};
    reply_ = Response{};
    context_.reset();
    vars_.clear();
    ::malloc_trim(0);
}

// Must run before the first read of cookies or parameters: the parsed flags are not reset here, so
// results already cached would stay.
void Request::Assign(Init in) {
    method_ = std::move(in.method);
    target_ = std::move(in.target);
    version_ = in.version;
    headers_ = std::move(in.headers);
    body_ = std::move(in.body);
    remoteAddr_ = std::move(in.remoteAddr);
    // Relies on remoteAddr_ being set just above; without a separate client address the peer's own
    // is used.
    clientIp_ = in.clientIp.empty() ? remoteAddr_ : std::move(in.clientIp);
    limits_ = in.limits;
    // The "?" is looked for before decoding, so an escaped one stays in the path: "/a%3Fb?x=1"
    // gives the path "/a?b" and the query "x=1". A "+" in the path is kept.
    queryPos_ = target_.find('?');
    path_ = UrlDecode(std::string_view(target_).substr(0, queryPos_), false);
    if (path_.empty()) path_ = "/";
}

std::string_view Request::RawQuery() const {
    if (queryPos_ == std::string::npos) return {};
    return std::string_view(target_).substr(queryPos_ + 1);
}

std::string_view Request::Header(std::string_view name) const {
    for (const auto& [k, v] : headers_)
        if (EqualsIgnoreCase(k, name)) return v;
    return {};
}

// The views point into the stored headers and live no longer than the request.
std::vector<std::string_view> Request::HeaderValues(std::string_view name) const {
    std::vector<std::string_view> out;
    for (const auto& [k, v] : headers_)
        if (EqualsIgnoreCase(k, name)) out.emplace_back(v);
    return out;
}

const HeaderList& Request::Cookies() const {
    if (cookiesParsed_) return cookies_;
    cookiesParsed_ = true;
    for (std::string_view line : HeaderValues("Cookie")) {
        size_t pos = 0;
        while (pos <= line.size()) {
            size_t semi = line.find(';', pos);
            std::string_view pair =
                Trim(line.substr(pos, semi == std::string_view::npos ? std::string_view::npos : semi - pos));
            size_t eq = pair.find('=');
            // Pieces without "=" or with nothing before it are skipped. The first "=" divides, so
            // a value may itself contain or end in "=". Values are not percent-decoded.
            if (eq != std::string_view::npos && eq > 0) {
                std::string_view value = Trim(pair.substr(eq + 1));
                if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
                    value = value.substr(1, value.size() - 2);
                cookies_.emplace_back(Trim(pair.substr(0, eq)), value);
            }
            if (semi == std::string_view::npos) break;
            pos = semi + 1;
        }
    }
    return cookies_;
}

// Unlike header names, cookie names are compared exactly, case included.
std::string_view Request::Cookie(std::string_view name) const {
    for (const auto& [k, v] : Cookies())
        if (k == name) return v;
    return {};
}

void Request::ParseBody() const {
    if (bodyParsed_) return;
    // Set before any work, so a request that fails is not parsed again and keeps its first error.
    bodyParsed_ = true;
    params_ = std::make_unique<Json>(Json::object());
    ParamBuilder params(*params_);
    size_t counted = 0;
    ParseUrlValues(RawQuery(), query_);
    if (paramsError_ = CheckValues(query_, limits_, counted); !paramsError_.empty()) {
        // A refused query ends the parsing: the body is not looked at and Params stays an empty
        // object.
        query_.clear();
        return;
    }
    // The query goes in first so that body values set later replace it. Each body branch below
    // merges only after its checks have passed, so a refused body leaves the query values as they
    // were.
    MergeValues(query_, params);
    if (body_.empty()) return;

    std::string_view type = Header("Content-Type");
    bool multipart = StartsWithIgnoreCase(type, "multipart/form-data");
    if (multipart || StartsWithIgnoreCase(type, "application/x-www-form-urlencoded")) {
        if (!multipart)
            ParseUrlValues(body_, form_);
        else if (!ParseMultipart(body_, HeaderParam(type, "boundary"), form_, files_))
            paramsError_ = "invalid multipart body";
        if (paramsError_.empty()) paramsError_ = CheckValues(form_, limits_, counted);
        if (paramsError_.empty() && files_.size() > limits_.maxParams)
            paramsError_ = "too many parameters: more than " + std::to_string(limits_.maxParams) + " files";
        for (const auto& f : files_)
            if (paramsError_.empty() && !IsValidUtf8(f.filename + f.field))
                paramsError_ = "a file name is not valid UTF-8";
        if (!paramsError_.empty()) {
            form_.clear();
            files_.clear();
            return;
        }
        MergeValues(form_, params);
        return;
    }
    // JSON when the type says so, or when an untyped (or plain-text) body looks like it.
    bool declaredJson = type.find("json") != std::string_view::npos;
    std::string_view lead = Trim(body_);
    bool looksJson = !lead.empty() && (lead.front() == '{' || lead.front() == '[');
    bool untyped = type.empty() || StartsWithIgnoreCase(type, "text/plain");
    // Another body type is no error: it remains readable through Body and adds nothing to the
    // parameters.
    if (!declaredJson && !(untyped && looksJson)) return;
    // A blank body declared as JSON counts as no body rather than as a syntax error.
    if (lead.empty()) return;
    // Built apart from params_, so a body that fails halfway leaves no members behind.
    Json parsed;
    BodySax sax(parsed, limits_, counted);
    if (!Json::sax_parse(body_, &sax)) {
        paramsError_ = "invalid JSON body: " + (sax.Failure().empty() ? std::string("syntax error") : sax.Failure());
        return;
    }
    if (!parsed.is_object()) {
        paramsError_ = "invalid JSON body: the body must be a JSON object";
        return;
    }
    for (auto& [k, v] : static_cast<Json::object_t::Container&>(parsed.get_ref<Json::object_t&>()))
        params.Set(k, std::move(v));
}

const Values& Request::Query() const {
    ParseBody();
    return query_;
}

const Values& Request::Form() const {
    ParseBody();
    return form_;
}

const std::vector<UploadFile>& Request::Files() const {
    ParseBody();
    return files_;
}

const Json& Request::Params() const {
    ParseBody();
    return *params_;
}

const std::string& Request::ParamsError() const {
    ParseBody();
    return paramsError_;
}

// A list gives its first element when that is a text; other values come as their JSON text, so the
// number 5 gives "5" and an empty list "[]". A JSON null reads like an absent parameter.
std::string Request::Param(std::string_view name) const {
    const Json& p = Params();
    auto it = p.find(std::string(name));
    if (it == p.end() || it->is_null()) return {};
    if (it->is_string()) return it->get<std::string>();
    if (it->is_array() && !it->empty() && it->front().is_string()) return it->front().get<std::string>();
    return it->dump();
}

int64_t Request::ArrivalMs() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(arrival_.time_since_epoch()).count();
}

void Request::SetContext(std::shared_ptr<model::Context> ctx) { context_ = std::move(ctx); }

// Null when the key was never set. The pointer leads into the request's own map, so a later SetVar
// of that key changes what it shows.
const std::any* Request::Var(const std::string& key) const {
    auto it = vars_.find(key);
    return it == vars_.end() ? nullptr : &it->second;
}

void Request::SetChain(const std::vector<ChainEntry>* global, const std::vector<ChainEntry>* route,
                       const ChainEntry* terminal, const Tracer* tracer) {
    // Plain pointers, not copies: the lists, the terminal entry and the tracer must outlive the
    // run of the chain. Null is accepted for each of them.
    global_ = global;
    route_ = route;
    terminal_ = terminal;
    tracer_ = tracer;
    next_ = 0;
}

void Request::Next() {
    if (exited_) return;
    size_t nGlobal = global_ ? global_->size() : 0;
    size_t nRoute = route_ ? route_->size() : 0;
    // Advanced before the entry runs, so a Next called inside it reaches the following one. With
    // two global entries and one route entry, 0 and 1 are global, 2 is the route's, 3 the
    // terminal, and 4 onwards do nothing.
    size_t i = next_++;
    const ChainEntry* e = nullptr;
    if (i < nGlobal)
        e = &(*global_)[i];
    else if (i < nGlobal + nRoute)
        e = &(*route_)[i - nGlobal];
    else if (i == nGlobal + nRoute)
        e = terminal_;
    if (!e || !e->fn) return;
    if (tracer_ && *tracer_) (*tracer_)(*this, e->name);
    try {
        e->fn(*this);
    } catch (...) {
        // Caught at the entry that threw, so the middleware around it sees its own Next return
        // normally and can still work on the 500 reply.
        Fail(std::current_exception());
    }
}

void Request::RunAfterDelivery() {
    // The list is taken out first, so an action that queues further work does not disturb this
    // loop; that work waits for another call.
    auto actions = std::move(delivered_);
    delivered_.clear();
    for (auto& fn : actions) {
        // One guard per action, so a failing one is logged and the rest still run.
        try {
            fn();
        } catch (const std::exception& e) {
            spdlog::error("http: after-delivery work of {} failed: {}", path_, e.what());
        } catch (...) {
            spdlog::error("http: after-delivery work of {} failed", path_);
        }
    }
}

void Request::Fail(std::exception_ptr e) {
    std::string text = "unknown error";
    try {
        // Rethrowing is the only way to reach the text behind an exception_ptr. Something thrown
        // that is no std::exception keeps "unknown error".
        std::rethrow_exception(e);
    } catch (const std::exception& x) {
        text = x.what();
    } catch (...) {
    }
    // The path only: a query may carry a login token.
    spdlog::error("{} {}: unhandled exception: {}", method_, path_, text);
    error_ = std::move(e);
    // Drops a half-written body, file or stream first, so the error text is not appended to it.
    // Headers other than Content-Type remain.
    reply_.ClearBuffer();
    reply_.SetStatus(500);
    reply_.SetHeader("Content-Type", "text/plain; charset=utf-8");
    reply_.Write(text);
}

}  // namespace http
