/*
 * Turns failures into coded errors, and coded errors into text for a reader's locale. Database
 * failures go through ormError::Handle, which picks a predefined error by number or text; the
 * helpers at the end use that mapping inside catch blocks to keep an outage apart from a missing
 * record. For replies, Translate and Localize look up the catalogue and Fill puts the arguments
 * in. Failures held as exception_ptr are rethrown locally to learn their type, so the order of the
 * catch clauses matters.
 */
#include "xerror/xerror.h"

#include <execinfo.h>
#include <spdlog/spdlog.h>

#include <cstdio>

#include "internal/i18n/i18n.h"
#include "xerror/plain.h"

namespace xerror {

Error::Error(int64_t code, std::string message) : code_(code), message_(std::move(message)) {
    text_ = "{\"code\":" + std::to_string(code_) + ",\"message\":" + message_ + "}";
}

// Code, key and text_ are copied, so the result still equals the original and what() does not show
// the detail. A second call replaces the first detail.
Error Error::With(std::string format, std::vector<std::string> args) const {
    Error out = *this;
    out.detail_ = std::move(format);
    out.detailArgs_ = std::move(args);
    return out;
}

std::string Error::Detail() const { return detail_.empty() ? std::string() : Fill(detail_, detailArgs_); }

Error Error::Translate(std::string_view locale) const {
    const i18n::Translator* tr = i18n::Get(locale);
    if (!tr) return *this;
    // A detail rules out the "::" split below: the whole key is looked up. The result holds
    // finished text as its message, so compare with predefined errors before translating.
    if (!detail_.empty()) return Error(code_, tr->T(message_) + ": " + Fill(tr->T(detail_), detailArgs_));
    std::string_view msg = message_;
    auto pos = msg.find("::");
    if (pos == std::string_view::npos) return Error(code_, tr->T(msg));
    std::string_view first = msg.substr(0, pos);
    std::string_view rest = msg.substr(pos + 2);
    if (rest.find("::") != std::string_view::npos) return Error(code_, tr->T(first));
    // The raw part is data (an id, a value); a fixed text there is read in the locale too.
    return Error(code_, tr->T(first) + ":" + tr->T(rest));
}

// Only the format is scanned, never the inserted text: "%s/%s" with the single argument "%s" gives
// "%s/%s", the second left for want of an argument. Surplus arguments are ignored.
std::string Fill(std::string_view format, const std::vector<std::string>& args) {
    std::string out;
    out.reserve(format.size());
    size_t next = 0;
    for (size_t i = 0; i < format.size(); ++i) {
        if (format[i] == '%' && i + 1 < format.size() && format[i + 1] == 's' && next < args.size()) {
            out += args[next++];
            ++i;
        } else {
            out += format[i];
        }
    }
    return out;
}

std::string Localize(std::string_view locale, std::string_view format, const std::vector<std::string>& args) {
    const i18n::Translator* tr = i18n::Get(locale);
    return Fill(tr ? tr->T(format) : std::string(format), args);
}

// The base is initialised before the members, so Fill reads both parameters before they are moved
// from.
PlainError::PlainError(std::string format, std::vector<std::string> args)
    : std::runtime_error(Fill(format, args)), format_(std::move(format)), args_(std::move(args)) {}

std::string PlainError::In(std::string_view locale) const { return Localize(locale, format_, args_); }

#define XERROR_DEFINE(code, key, name) const Error name{code, key};
XERROR_TABLE(XERROR_DEFINE)
#undef XERROR_DEFINE

const std::vector<const Error*>& All() {
#define XERROR_ADDR(code, key, name) &name,
    static const std::vector<const Error*> all{XERROR_TABLE(XERROR_ADDR)};
#undef XERROR_ADDR
    return all;
}

namespace {

// Empty entries drop out, so result indexes need not match the input's. Error derives from
// std::exception and must be caught first, or coded errors would lose their own code.
template <class F>
std::vector<Error> Walk(const std::vector<AnyError>& errors, F&& onCoded) {
    std::vector<Error> out;
    for (const auto& e : errors) {
        if (!e) continue;
        try {
            std::rethrow_exception(e);
        } catch (const Error& x) {
            out.push_back(onCoded(x));
        } catch (const std::exception& x) {
            out.emplace_back(REQUEST_PARAMETER_WRONG.Code(), x.what());
        } catch (...) {
            out.emplace_back(REQUEST_PARAMETER_WRONG.Code(), "unknown error");
        }
    }
    return out;
}

}  // namespace

std::vector<Error> TranslateMulti(const std::vector<AnyError>& errors, std::string_view locale) {
    return Walk(errors, [&](const Error& x) { return x.Translate(locale); });
}

std::vector<Error> Errors2XErrors(const std::vector<AnyError>& errors) {
    return Walk(errors, [](const Error& x) { return x; });
}

void Debug() {
    void* frames[64];
    int n = backtrace(frames, 64);
    char** syms = backtrace_symbols(frames, n);
    std::string out;
    // Starts at 1 to leave out the frame of Debug itself.
    for (int i = 1; i < n; ++i) {
        out += syms ? syms[i] : "?";
        out += '\n';
    }
    std::free(syms);
    std::fprintf(stderr, "%s", out.c_str());
}

namespace ormError {

// The client library's own failures (2000-2999: cannot connect, gone away, lost), too many
// connections, shutdown, a lock wait or deadlock that rolled the statement back, a killed or
// idle-closed connection.
bool Unreachable(unsigned number) {
    switch (number) {
        case 1040:
        case 1053:
        case 1205:
        case 1213:
        case 1927:
        case 4031:
            return true;
        default:
            return number >= 2000 && number < 3000;
    }
}

namespace {

// The two early returns keep those failures out of the error log. Number 0 ends as UNKNOWN_ERROR.
std::optional<Error> ByNumber(unsigned number, std::string_view text) {
    if (number == 1062) return DATA_EXISTS;
    if (number == 1049) return NO_DB_FIND;
    spdlog::error("orm error {}", text);
    return Unreachable(number) ? SERVICE_BUSY : UNKNOWN_ERROR;
}

}  // namespace

std::optional<Error> HandleText(std::string_view text) {
    if (text == "sql: no rows in result set") return NO_DATA;
    unsigned number = 0;
    constexpr std::string_view prefix = "Error ";
    if (text.substr(0, prefix.size()) == prefix) {
        size_t i = prefix.size();
        // The bound keeps number from overflowing: "Error 1234567:" stops at 123456, meets 7
        // instead of a colon and falls back to 0, while "Error 1213: x" gives 1213.
        while (i < text.size() && text[i] >= '0' && text[i] <= '9' && number < 100000)
            number = number * 10 + static_cast<unsigned>(text[i++] - '0');
        if (i >= text.size() || text[i] != ':') number = 0;
    }
    return ByNumber(number, text);
}

// A coded Error is not recognised here: its what() starts with "{", so it maps to UNKNOWN_ERROR.
// Callers that may hold one catch it first.
std::optional<Error> Handle(const AnyError& err) {
    if (!err) return std::nullopt;
    try {
        std::rethrow_exception(err);
    } catch (const DbFailure& e) {
        if (e.NoRows()) return NO_DATA;
        return ByNumber(e.Number(), e.what());
    } catch (const std::exception& e) {
        return HandleText(e.what());
    } catch (...) {
        return HandleText("unknown database failure");
    }
}

}  // namespace ormError

// Needs an exception in flight, since rethrowing a null pointer is undefined. Mapping a database
// failure may also log it, even when this then returns.
void ThrowIfBusy() {
    const std::exception_ptr current = std::current_exception();
    try {
        std::rethrow_exception(current);
    } catch (const Error& e) {
        if (e == SERVICE_BUSY) throw;
    } catch (const DbFailure& e) {
        if (!e.NoRows())
            if (auto mapped = ormError::Handle(current); mapped && *mapped == SERVICE_BUSY) throw *mapped;
    } catch (...) {
    }
}

void MissingUnlessBusy(const Error& missing) {
    ThrowIfBusy();
    throw missing;
}

// There is no catch-all, so other exceptions leave unchanged and the function never returns.
void MissingIfNone(const Error& missing) {
    const std::exception_ptr current = std::current_exception();
    try {
        std::rethrow_exception(current);
    } catch (const Error& e) {
        if (e == NO_DATA) throw missing;
        throw;
    } catch (const DbFailure& e) {
        // Tested before mapping, because Handle would answer NO_DATA instead of the caller's
        // error.
        if (e.NoRows()) throw missing;
        // Handle is empty only for a null pointer, so the dereference holds.
        throw *ormError::Handle(current);
    }
}

}  // namespace xerror
