// The reply writer: every JSON reply of the system is one envelope (model::Response).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "internal/http/request.h"

namespace model {
class Context;
}

namespace response {

// Writes the envelope as the reply body: whatever the body held is discarded, the content
// type becomes application/json and the HTTP status stays as it is. The message is sent as
// given (not translated); "data" carries `data` only when the code is 0. For codes with a
// registered placeholder filler, the message's placeholders are filled from `data` first.
// The envelope is also kept in the request's Context (ComResponse) for the request log.
// A middleware that refuses a request writes the refusal with RJson and does not call Next.
// Throws std::runtime_error("WriteJson failed: ...") when the data cannot be written as JSON.
void RJson(http::Request& r, int64_t code, std::string message);
void RJson(http::Request& r, int64_t code, std::string message, const http::HandlerResult& data);

// Ends the request of a handler at once: writes the envelope (code, the message's catalogue text
// in the caller's locale, no data, HTTP status as it is) and throws http::RequestEnded, which
// stops the bound handler; the reply middleware adds nothing. Without a request (jobs, direct
// calls) it throws the coded error {code, message}. The console and storefront bases end here.
[[noreturn]] void EndRequest(model::Context& ctx, int64_t code, std::string message);

// Ends the request of a handler with a success reply made as it is written (a reply whose size
// the data decides, never held whole): the envelope's head, then `dataOpen`, the pieces of
// `next` (see http::Response::Stream: each call appends the next piece and answers whether more
// follow), `dataClose` and the envelope's tail. Whatever can fail before the first byte leaves
// should have been read before the call: a later failure can only cut the connection. Throws
// http::RequestEnded, as EndRequest does.
[[noreturn]] void RStream(model::Context& ctx, std::string dataOpen, http::Response::Pieces next,
                          std::string dataClose);

// Fills the placeholders ("{time}", "{min_amount}", ...) of the message of one error code
// from the handler's result. Register at start-up, before the server starts.
using PlaceholderFiller = std::function<void(std::string& message, const http::HandlerResult& data)>;
void RegisterPlaceholders(int64_t code, PlaceholderFiller filler);

// The same for a filler that only applies when the result is a `T`:
//   response::RegisterPlaceholders<OrderPayRes>(3107, [](std::string& m, const OrderPayRes& r) {
//       response::ReplaceAll(m, "{time}", std::to_string(r.LockTTL));
//   });
template <class T, class F>
void RegisterPlaceholders(int64_t code, F fill) {
    RegisterPlaceholders(
        code, PlaceholderFiller([fill = std::move(fill)](std::string& m, const http::HandlerResult& d) {
            if (const T* t = d.As<T>()) fill(m, *t);
        }));
}

// The data of a reply written as the envelope writes it (for a reply kept as its bytes: a reply
// record's member `written`, which the reply then sends in place of encoding the record's fields);
// none when it cannot be written as JSON (a number that is not finite, text that is not UTF-8),
// which the envelope then answers as ever.
std::shared_ptr<const std::string> WriteData(const http::Json& data);

// Replaces every occurrence of `from`.
void ReplaceAll(std::string& text, std::string_view from, std::string_view to);
// A number with exactly two decimals ("12.50").
std::string Fixed2(double v);

}  // namespace response
