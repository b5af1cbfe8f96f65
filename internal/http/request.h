// The request and reply types every middleware, hook and handler sees. They carry no Beast
// or Asio type: only the server's one translation unit knows those.
#pragma once

#include <any>
#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace model {
class Context;
}

namespace http {

using Json = nlohmann::ordered_json;
using HeaderList = std::vector<std::pair<std::string, std::string>>;
// Query or form values by name, each with its values in the order sent.
using Values = std::map<std::string, std::vector<std::string>>;

// Bounds on what one request's parameters may hold; over them the request gets the coded
// error of a wrong parameter (ParamsError) and nothing is bound.
struct ParamLimits {
    size_t maxObjectMembers = 1000;  // members of one JSON object; distinct names of a query or form
    size_t maxParams = 20000;        // values of the query and the body together (JSON: every value)
    size_t maxListElements = 2000;   // elements of one list bound into a record field
};

// After a reply this large (a text body, or a stream's pieces together) the request, once gone,
// gives the memory it held back to the system.
inline constexpr size_t kGiveBackBytes = 8 * 1024 * 1024;

class Request;
using HandlerFunc = std::function<void(Request&)>;

// One entry of a request's chain: a named middleware or the handler.
struct ChainEntry {
    std::string name;
    HandlerFunc fn;
};

// An uploaded file of a multipart body.
struct UploadFile {
    std::string field;     // the form field name
    std::string filename;  // as the client named it (never used as a path by the server)
    std::string contentType;
    std::string data;
};

// The value a bound handler returned: the record itself (for code that needs it by type,
// such as the placeholder fillers of the reply writer) and its JSON form.
struct HandlerResult {
    std::any value;                    // std::shared_ptr<const T> of the returned record
    std::shared_ptr<const Json> json;  // null when the handler returns nothing, or for `text` and `pieces`
    // The JSON form already written as text, in place of `json`: a reply kept as its bytes (a
    // record's member `written`, when it has one and it is set).
    std::shared_ptr<const std::string> text;
    // In place of `json` for a long list: its JSON text made piece by piece while the reply is
    // written (each call appends the next piece and answers whether more follow), so that no
    // tree or text of the whole list is ever held (see Response::Stream).
    std::function<bool(std::string& out)> pieces;

    bool Has() const { return value.has_value(); }
    template <class T>
    const T* As() const {
        auto* p = std::any_cast<std::shared_ptr<const T>>(&value);
        return p ? p->get() : nullptr;
    }
};

// The first number in the JSON that JSON cannot carry (NaN, an infinity: the encoder would
// quietly write null), or null.
const Json* FindNonFinite(const Json& j);

// A coded error thrown together with the result the handler had built (for example a
// payment reply that says how long the payment lock still holds); the reply carries the
// error, and the result is only used to fill the message's placeholders.
class ErrorWithResult : public std::exception {
public:
    template <class E, class T>
    ErrorWithResult(const E& error, T result) : error_(std::make_exception_ptr(error)), text_(error.what()) {
        result_.value = std::make_shared<const T>(std::move(result));
    }
    const char* what() const noexcept override { return text_.c_str(); }
    const std::exception_ptr& Error() const { return error_; }
    const HandlerResult& Result() const { return result_; }

private:
    std::exception_ptr error_;
    std::string text_;
    HandlerResult result_;
};

// Thrown by a base function that has already written the reply envelope (the storefront's
// "no_shop_find", the "Not Authorized" of a caller without login): the bound handler stops
// there and the reply stands as written.
class RequestEnded : public std::exception {
public:
    const char* what() const noexcept override { return "request ended"; }
};

class Response {
public:
    int Status() const { return status_; }
    void SetStatus(int status) { status_ = status; }

    // Replaces every header of that name (names compare ignoring case).
    void SetHeader(std::string_view name, std::string_view value);
    void AddHeader(std::string_view name, std::string_view value);
    void RemoveHeader(std::string_view name);
    std::string_view Header(std::string_view name) const;  // first value, empty when absent
    const HeaderList& Headers() const { return headers_; }

    void Write(std::string_view text) { body_.append(text); }
    // Clears the body (also a file set with ServeFile, a stream).
    void ClearBuffer();
    const std::string& Body() const { return body_; }
    std::string TakeBody() { return std::move(body_); }
    size_t BufferLength() const { return body_.size(); }

    // The body is the file at `path` (read when the reply is written).
    void ServeFile(std::string path, std::string_view contentType = {});
    const std::string& FilePath() const { return file_; }

    // The body is made as it is written, so that a reply whose size the data decides is never
    // held whole: `next` appends the next piece to its argument and answers whether more
    // follow (a piece may be empty). It runs on a worker thread, one piece at a time, while the
    // connection takes the pieces before it (chunked in HTTP/1.1; in HTTP/1.0 the connection's
    // end ends the body). A piece that throws cuts the connection: the client sees a broken
    // reply, never a short whole one. Replaces the text body.
    using Pieces = std::function<bool(std::string& out)>;
    void Stream(Pieces next) {
        body_.clear();
        file_.clear();
        stream_ = std::move(next);
    }
    const Pieces& Streamed() const { return stream_; }
    // The bytes of the stream written so far (counted by the server).
    size_t StreamedBytes() const { return streamed_; }
    void CountStreamed(size_t n) { streamed_ += n; }

    // Whether anything is in the body (text, file or stream).
    bool Written() const { return !body_.empty() || !file_.empty() || stream_; }

private:
    int status_ = 200;
    HeaderList headers_;
    std::string body_;
    std::string file_;
    Pieces stream_;
    size_t streamed_ = 0;
};

class Request {
public:
    Request();
    ~Request();
    Request(const Request&) = delete;
    Request& operator=(const Request&) = delete;

    // ---- what the client sent ---------------------------------------------------------
    const std::string& Method() const { return method_; }
    // The request target as received: path and query.
    const std::string& RequestURI() const { return target_; }
    // The path, percent-decoded, without the query.
    const std::string& Path() const { return path_; }
    std::string_view RawQuery() const;
    int Version() const { return version_; }  // 11 for HTTP/1.1

    // Headers in the order received; lookups compare names ignoring case.
    const HeaderList& Headers() const { return headers_; }
    std::string_view Header(std::string_view name) const;  // first value, empty when absent
    std::vector<std::string_view> HeaderValues(std::string_view name) const;

    // Cookies in the order the client sent them.
    const HeaderList& Cookies() const;
    std::string_view Cookie(std::string_view name) const;  // first of that name

    const std::string& Body() const { return body_; }
    const Values& Query() const;
    // Fields of a form-encoded or multipart body; empty for other bodies.
    const Values& Form() const;
    const std::vector<UploadFile>& Files() const;
    // Query, form or multipart fields and a JSON object body merged into one object (body
    // values win over query values of the same name). A value sent once is a text; sent
    // several times, or as "name[]", a list of texts.
    const Json& Params() const;
    // A request parameter as text (query, form or body), empty when absent.
    std::string Param(std::string_view name) const;
    // Why the body could not be read as its content type says ("invalid JSON body: ..."),
    // empty when it could. Params() then holds the query alone.
    const std::string& ParamsError() const;
    const ParamLimits& Limits() const { return limits_; }

    // The peer's address, and the client address: forwarding headers are believed only
    // when they come from a trusted proxy (see Server options).
    const std::string& RemoteAddr() const { return remoteAddr_; }
    const std::string& ClientIp() const { return clientIp_; }

    std::chrono::system_clock::time_point Arrival() const { return arrival_; }
    int64_t ArrivalMs() const;

    // ---- per-request state ------------------------------------------------------------
    // The request context created by the Ctx middleware; null before it (and outside the
    // root group).
    model::Context* Context() const { return context_.get(); }
    const std::shared_ptr<model::Context>& SharedContext() const { return context_; }
    void SetContext(std::shared_ptr<model::Context> ctx);

    // Free per-request values of the middleware ("ROLE_ID", "user", ...).
    void SetVar(const std::string& key, std::any value) { vars_[key] = std::move(value); }
    const std::any* Var(const std::string& key) const;

    Response& Reply() { return reply_; }
    const Response& Reply() const { return reply_; }

    // Runs the rest of the chain. A middleware that does not call it ends the chain there.
    // An exception thrown further down (other than an error the bound handler reports)
    // makes the reply status 500 with the exception's text.
    void Next();
    // Ends the whole request at once: nothing further of the chain and no after-output
    // hook runs (a CORS preflight).
    void ExitAll() { exited_ = true; }
    bool Exited() const { return exited_; }

    // The error the handler reported (a coded error, a plain error), or the unhandled
    // exception; empty when none.
    const std::exception_ptr& Error() const { return error_; }
    void SetError(std::exception_ptr e) { error_ = std::move(e); }
    // The handler's result (possibly empty).
    const HandlerResult& Result() const { return result_; }
    void SetResult(HandlerResult r) { result_ = std::move(r); }

    // Makes the reply status 500 with the exception's text as plain body and records it.
    void Fail(std::exception_ptr e);

    // Work that must wait until the whole reply has been handed to the connection: it runs on
    // a worker thread once the write succeeded, and never when the write failed or the
    // request ended before its reply went out. What a lost reply's retry still needs is
    // dropped here, not before the reply leaves.
    void AfterDelivery(std::function<void()> fn) { delivered_.push_back(std::move(fn)); }
    bool HasAfterDelivery() const { return !delivered_.empty(); }
    // Called by the server once the reply is written; each action runs once.
    void RunAfterDelivery();

    // ---- filled by the server -----------------------------------------------------------
    struct Init {
        std::string method;
        std::string target;
        int version = 11;
        HeaderList headers;
        std::string body;
        std::string remoteAddr;
        std::string clientIp;
        ParamLimits limits;
    };
    void Assign(Init in);

    using Tracer = std::function<void(Request&, std::string_view entryName)>;
    // The chain this request runs: the server-wide middleware, then the route's own.
    void SetChain(const std::vector<ChainEntry>* global, const std::vector<ChainEntry>* route,
                  const ChainEntry* terminal, const Tracer* tracer);

private:
    void ParseBody() const;

    std::string method_;
    std::string target_;
    std::string path_;
    size_t queryPos_ = std::string::npos;
    int version_ = 11;
    HeaderList headers_;
    std::string body_;
    std::string remoteAddr_;
    std::string clientIp_;
    std::chrono::system_clock::time_point arrival_;
    ParamLimits limits_;

    // Parsed on first use.
    mutable bool cookiesParsed_ = false;
    mutable HeaderList cookies_;
    mutable bool bodyParsed_ = false;
    mutable Values query_;
    mutable Values form_;
    mutable std::vector<UploadFile> files_;
    mutable std::unique_ptr<Json> params_;
    mutable std::string paramsError_;

    std::shared_ptr<model::Context> context_;
    std::map<std::string, std::any> vars_;
    Response reply_;
    std::exception_ptr error_;
    HandlerResult result_;
    std::vector<std::function<void()>> delivered_;

    const std::vector<ChainEntry>* global_ = nullptr;
    const std::vector<ChainEntry>* route_ = nullptr;
    const ChainEntry* terminal_ = nullptr;
    const Tracer* tracer_ = nullptr;
    size_t next_ = 0;
    bool exited_ = false;
};

// Case-insensitive ASCII comparison of header names and the like.
bool EqualsIgnoreCase(std::string_view a, std::string_view b);
// Percent-decoding; `plusIsSpace` for form and query values. A "%" not followed by two hex
// digits is kept as it stands.
std::string UrlDecode(std::string_view s, bool plusIsSpace);
// The same, but a "%" not followed by two hex digits makes the whole text malformed: none.
std::optional<std::string> UrlDecodeStrict(std::string_view s, bool plusIsSpace);
// Parses "a=1&b=2&a=3" into values by name.
void ParseUrlValues(std::string_view s, Values& out);
// Whether a text is well-formed UTF-8 (no overlong forms, no surrogates).
bool IsValidUtf8(std::string_view s);
// A client's file name made safe to use as the base name of a stored file: the part after the
// last "/" or "\\", without control characters (NUL included), leading dots and blanks or
// trailing dots and blanks, at most 255 bytes. Empty when nothing usable is left (".", "..",
// "", a name that is not UTF-8): the caller then names the file itself.
std::string SafeBaseName(std::string_view clientName);

}  // namespace http
