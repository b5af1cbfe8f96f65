// Coded errors: a whole-number code and a message key that is translated into the caller's
// locale when the reply is written.
#pragma once

#include <cstdint>
#include <exception>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace xerror {

class Error : public std::exception {
public:
    Error(int64_t code, std::string message);

    int64_t Code() const { return code_; }
    const std::string& Message() const { return message_; }

    // The text form "{"code":%d,"message":%s}" (the key stands there without quotes).
    const char* what() const noexcept override { return text_.c_str(); }

    // A new error with the same code and the message translated into `locale`. A locale
    // without a catalogue gives the error unchanged. "KEY::raw" reads "<KEY translated>:raw";
    // with more than one "::" only the first part is kept, translated.
    Error Translate(std::string_view locale) const;

    // Same code and same key: how callers test for one particular predefined error.
    bool operator==(const Error& o) const { return code_ == o.code_ && message_ == o.message_; }

    // The same error (equal to it) that says more in its reply: `format` is a catalogue key with
    // "%s" for each argument, read in the caller's locale after the key's own text ("<text>:
    // <detail>"). The arguments are data (states, amounts) and are not translated.
    Error With(std::string format, std::vector<std::string> args) const;
    // The detail with its arguments filled in, untranslated; empty without one.
    std::string Detail() const;

private:
    int64_t code_;
    std::string message_;
    std::string text_;
    std::string detail_;
    std::vector<std::string> detailArgs_;
};

// <netdb.h> names a legacy resolver status NO_DATA; our error of that name wins.
#undef NO_DATA
#define XERROR_DECLARE(code, key, name) extern const Error name;
#include "xerror/table.inc"
XERROR_TABLE(XERROR_DECLARE)
#undef XERROR_DECLARE

// Every predefined error in table order (179 entries).
const std::vector<const Error*>& All();

// A list entry: empty (no error), a coded error, or any other exception.
using AnyError = std::exception_ptr;

// Translates the coded errors, turns any other error into code 2002 with its own text
// (untranslated); empty entries are skipped.
std::vector<Error> TranslateMulti(const std::vector<AnyError>& errors, std::string_view locale);
// As TranslateMulti without translation.
std::vector<Error> Errors2XErrors(const std::vector<AnyError>& errors);

// Prints the current call stack as one entry of the process log.
void Debug();

// A failure of a database statement as the data layer reports it: the server's (or client
// library's) error number, 0 when there is none, and whether a single-row read found nothing.
class DbFailure : public std::runtime_error {
public:
    DbFailure(unsigned number, bool noRows, const std::string& text)
        : std::runtime_error(text), number_(number), noRows_(noRows) {}
    unsigned Number() const { return number_; }
    bool NoRows() const { return noRows_; }

private:
    unsigned number_;
    bool noRows_;
};

// The single place where database failures become coded errors.
namespace ormError {
// No error gives none. A database failure maps by its error number: 1062 DATA_EXISTS, 1049
// NO_DB_FIND, a read that found no row NO_DATA; anything else is logged as "orm error" and
// gives SERVICE_BUSY when the server could not be reached (connection refused or lost, too
// many connections, a lock wait time-out or deadlock), else UNKNOWN_ERROR. Any other exception maps by its
// text (HandleText).
std::optional<Error> Handle(const AnyError& err);
// Whether a database error number says the server could not be reached or gave up on the
// statement for a reason a retry can clear (connection refused or lost, too many connections,
// shutdown, lock wait time-out, deadlock).
bool Unreachable(unsigned number);
// A text that begins "Error <number>:" maps by that number, "sql: no rows in result set" is
// NO_DATA, anything else UNKNOWN_ERROR (logged).
std::optional<Error> HandleText(std::string_view text);
}  // namespace ormError

// Inside a catch block: throws SERVICE_BUSY when the failure in flight is a service out of reach
// (SERVICE_BUSY itself, or a database failure that maps to it); returns otherwise. For a caller
// that answers failures with a text or code of its own, so that an outage is told as one.
void ThrowIfBusy();
// For a read whose failure the caller answers as a missing record (inside a catch block): throws
// `missing`, or SERVICE_BUSY for an outage (ThrowIfBusy).
[[noreturn]] void MissingUnlessBusy(const Error& missing);
// Stricter, for a read whose "nothing found" the caller answers as a missing record (inside a
// catch block): throws `missing` only when the database said so (a single-row read without a
// row, NO_DATA); any other failure goes on as it is, a database failure mapped (out of reach:
// SERVICE_BUSY), so that an outage is never told as a missing record.
[[noreturn]] void MissingIfNone(const Error& missing);

}  // namespace xerror
