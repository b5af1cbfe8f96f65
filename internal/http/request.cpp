#include "internal/http/request.h"

#include <algorithm>
#include <cctype>
#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

#include "app/model/context.h"

namespace http {
namespace {

// Deeper JSON bodies are refused before parsing: encoding and copying recurse.
constexpr int kMaxJsonDepth = 128;

char Lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
        s.remove_suffix(1);
    return s;
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool StartsWithIgnoreCase(std::string_view s, std::string_view prefix) {
    return s.size() >= prefix.size() && EqualsIgnoreCase(s.substr(0, prefix.size()), prefix);
}

// The value of a parameter of a header such as `multipart/form-data; boundary=xyz` or
// `form-data; name="a"; filename="b.png"`; quotes removed. Empty when absent.
std::string HeaderParam(std::string_view header, std::string_view name) {
    size_t pos = 0;
    while (pos < header.size()) {
        size_t semi = header.find(';', pos);
        if (semi == std::string_view::npos) return {};
        pos = semi + 1;
        std::string_view rest = Trim(header.substr(pos));
        if (!StartsWithIgnoreCase(rest, name) || rest.size() <= name.size() || rest[name.size()] != '=')
            continue;
        std::string_view v = rest.substr(name.size() + 1);
        if (!v.empty() && v.front() == '"') {
            std::string out;
            for (size_t i = 1; i < v.size() && v[i] != '"'; ++i) {
                if (v[i] == '\\' && i + 1 < v.size()) ++i;
                out.push_back(v[i]);
            }
            return out;
        }
        return std::string(Trim(v.substr(0, v.find(';'))));
    }
    return {};
}

// Nesting depth of a JSON text (brackets outside strings), cut off once above `limit`.
int JsonDepth(std::string_view s, int limit) {
    int depth = 0, max = 0;
    bool inString = false;
    for (size_t i = 0; i < s.size(); ++i) {
        char c = s[i];
        if (inString) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
            continue;
        }
        if (c == '"')
            inString = true;
        else if (c == '{' || c == '[') {
            if (++depth > max && (max = depth) > limit) return max;
        } else if (c == '}' || c == ']')
            --depth;
    }
    return max;
}

// Puts name → values into the merged parameters: one value as text, several (or a name
// ending in "[]") as a list.
void MergeValues(const Values& values, Json& out) {
    for (const auto& [rawName, list] : values) {
        std::string_view name = rawName;
        bool asList = name.size() > 2 && name.substr(name.size() - 2) == "[]";
        if (asList) name.remove_suffix(2);
        if (list.size() == 1 && !asList) {
            out[std::string(name)] = list.front();
        } else {
            Json a = Json::array();
            for (const auto& v : list) a.push_back(v);
            out[std::string(name)] = std::move(a);
        }
    }
}

// A multipart/form-data body: fields into `form`, files into `files`. Returns false when
// the body does not follow the boundary it names.
bool ParseMultipart(std::string_view body, const std::string& boundary, Values& form,
                    std::vector<UploadFile>& files) {
    if (boundary.empty()) return false;
    const std::string delim = "--" + boundary;
    size_t pos = body.find(delim);
    if (pos == std::string_view::npos) return false;
    pos += delim.size();
    while (true) {
        if (body.substr(pos, 2) == "--") return true;  // closing delimiter
        if (body.substr(pos, 2) != "\r\n") return false;
        pos += 2;
        size_t headEnd = body.find("\r\n\r\n", pos);
        if (headEnd == std::string_view::npos) return false;
        std::string_view head = body.substr(pos, headEnd - pos);
        size_t dataStart = headEnd + 4;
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
        bool isFile = disposition.find("filename") != std::string::npos;
        if (!name.empty()) {
            if (isFile) {
                files.push_back(
                    UploadFile{name, HeaderParam(disposition, "filename"), contentType, std::string(data)});
            } else {
                form[name].emplace_back(data);
            }
        }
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

std::string UrlDecode(std::string_view s, bool plusIsSpace) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        char c = s[i];
        if (c == '%' && i + 2 < s.size()) {
            int hi = HexValue(s[i + 1]), lo = HexValue(s[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out.push_back(static_cast<char>(hi * 16 + lo));
                i += 2;
                continue;
            }
        }
        out.push_back(plusIsSpace && c == '+' ? ' ' : c);
    }
    return out;
}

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
    RemoveHeader(name);
    headers_.emplace_back(name, value);
}

void Response::AddHeader(std::string_view name, std::string_view value) {
    headers_.emplace_back(name, value);
}

void Response::RemoveHeader(std::string_view name) {
    std::erase_if(headers_, [&](const auto& h) { return EqualsIgnoreCase(h.first, name); });
}

std::string_view Response::Header(std::string_view name) const {
    for (const auto& [k, v] : headers_)
        if (EqualsIgnoreCase(k, name)) return v;
    return {};
}

void Response::ClearBuffer() {
    body_.clear();
    file_.clear();
}

void Response::ServeFile(std::string path, std::string_view contentType) {
    body_.clear();
    file_ = std::move(path);
    if (!contentType.empty()) SetHeader("Content-Type", contentType);
}

// ---- Request ----------------------------------------------------------------------------

Request::Request() : arrival_(std::chrono::system_clock::now()) {}
Request::~Request() = default;

void Request::Assign(Init in) {
    method_ = std::move(in.method);
    target_ = std::move(in.target);
    version_ = in.version;
    headers_ = std::move(in.headers);
    body_ = std::move(in.body);
    remoteAddr_ = std::move(in.remoteAddr);
    clientIp_ = in.clientIp.empty() ? remoteAddr_ : std::move(in.clientIp);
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

std::string_view Request::Cookie(std::string_view name) const {
    for (const auto& [k, v] : Cookies())
        if (k == name) return v;
    return {};
}

void Request::ParseBody() const {
    if (bodyParsed_) return;
    bodyParsed_ = true;
    params_ = std::make_unique<Json>(Json::object());
    ParseUrlValues(RawQuery(), query_);
    MergeValues(query_, *params_);
    if (body_.empty()) return;

    std::string_view type = Header("Content-Type");
    if (StartsWithIgnoreCase(type, "application/x-www-form-urlencoded")) {
        ParseUrlValues(body_, form_);
        MergeValues(form_, *params_);
        return;
    }
    if (StartsWithIgnoreCase(type, "multipart/form-data")) {
        if (!ParseMultipart(body_, HeaderParam(type, "boundary"), form_, files_)) {
            paramsError_ = "invalid multipart body";
            form_.clear();
            files_.clear();
            return;
        }
        MergeValues(form_, *params_);
        return;
    }
    // JSON when the type says so, or when an untyped (or plain-text) body looks like it.
    bool declaredJson = type.find("json") != std::string_view::npos;
    std::string_view lead = Trim(body_);
    bool looksJson = !lead.empty() && (lead.front() == '{' || lead.front() == '[');
    bool untyped = type.empty() || StartsWithIgnoreCase(type, "text/plain");
    if (!declaredJson && !(untyped && looksJson)) return;
    if (lead.empty()) return;
    if (JsonDepth(body_, kMaxJsonDepth) > kMaxJsonDepth) {
        paramsError_ = "invalid JSON body: nested too deeply";
        return;
    }
    Json parsed;
    try {
        parsed = Json::parse(body_);
    } catch (const std::exception& e) {
        paramsError_ = std::string("invalid JSON body: ") + e.what();
        return;
    }
    if (!parsed.is_object()) {
        paramsError_ = "invalid JSON body: the body must be a JSON object";
        return;
    }
    for (auto it = parsed.begin(); it != parsed.end(); ++it) (*params_)[it.key()] = std::move(it.value());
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

const std::any* Request::Var(const std::string& key) const {
    auto it = vars_.find(key);
    return it == vars_.end() ? nullptr : &it->second;
}

void Request::SetChain(const std::vector<ChainEntry>* global, const std::vector<ChainEntry>* route,
                       const ChainEntry* terminal, const Tracer* tracer) {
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
        Fail(std::current_exception());
    }
}

void Request::Fail(std::exception_ptr e) {
    std::string text = "unknown error";
    try {
        std::rethrow_exception(e);
    } catch (const std::exception& x) {
        text = x.what();
    } catch (...) {
    }
    // The path only: a query may carry a login token.
    spdlog::error("{} {}: unhandled exception: {}", method_, path_, text);
    error_ = std::move(e);
    reply_.ClearBuffer();
    reply_.SetStatus(500);
    reply_.SetHeader("Content-Type", "text/plain; charset=utf-8");
    reply_.Write(text);
}

}  // namespace http
