/*
 * Builds the JSON envelope around a handler's result and puts it in the reply, either as one
 * string (Write) or piece by piece (StreamEnvelope). Both paths take the record from Envelope and
 * the surrounding text from Head and Tail, so the member order is the same. EndRequest and RStream
 * also stop the handler by throwing once the reply is set up. The filler table is the only state
 * shared between requests.
 */
#include "app/com/response.h"

#include <cmath>
#include <cstdio>
#include <ctime>
#include <map>
#include <memory>
#include <stdexcept>

#include "app/middleware/middleware.h"
#include "app/model/context.h"
#include "app/model/response.h"
#include "xerror/plain.h"
#include "xerror/xerror.h"

namespace response {
namespace {

// Built on first use, so a registration made during static initialisation finds it ready. No lock
// guards it: registrations must be over before requests are served.
std::map<int64_t, PlaceholderFiller>& Fillers() {
    static std::map<int64_t, PlaceholderFiller> m;
    return m;
}

// Quotes and escapes a string; invalid UTF-8 is replaced rather than thrown on, so a bad message
// or request id cannot stop the reply.
std::string Text(const std::string& s) {
    return rec::Json(s).dump(-1, ' ', false, rec::Json::error_handler_t::replace);
}

// The envelope up to its data, and after it; the order is the record's.
std::string Head(const model::Response& env) {
    std::string out = "{\"code\":";
    out += std::to_string(env.Code);
    out += ",\"message\":";
    out += Text(env.Message);
    out += ",\"data\":";
    return out;
}

std::string Tail(const model::Response& env) {
    std::string out = ",\"timestamp\":";
    out += std::to_string(env.Timestamp);
    out += ",\"req_id\":";
    out += Text(env.ReqId);
    out += '}';
    return out;
}

std::shared_ptr<model::Response> Envelope(model::Context* ctx, int64_t code, std::string message) {
    auto env = std::make_shared<model::Response>();
    env->Code = code;
    env->Message = std::move(message);
    env->Timestamp = static_cast<int64_t>(std::time(nullptr));
    if (ctx) env->ReqId = ctx->ReqId;
    return env;
}

// The reply is the envelope with `open`, the pieces of `next` and `close` as its data, written as
// the pieces come.
void StreamEnvelope(http::Request& r, const std::shared_ptr<model::Response>& env, std::string open,
                    http::Response::Pieces next, std::string close) {
    // One step per call: a list of two pieces takes four calls, head, piece, piece and tail, of
    // which the first three answer true.
    enum class At { Head, Body, Tail, Done };
    struct State {
        At at = At::Head;
        std::string head, tail;
        http::Response::Pieces next;
    };
    // Head and tail are turned into text here, so the callback does not need the envelope itself.
    // The state is shared because the callback runs after this function has returned.
    auto st = std::make_shared<State>(
        State{At::Head, Head(*env) + std::move(open), std::move(close) + Tail(*env), std::move(next)});
    http::Response& rep = r.Reply();
    rep.ClearBuffer();
    rep.SetHeader("Content-Type", "application/json");
    rep.Stream([st](std::string& out) {
        switch (st->at) {
            case At::Head:
                out += st->head;
                st->at = At::Body;
                return true;
            case At::Body:
                // The call that answers false may still have appended the last piece. The step
                // answers true regardless, because the tail is yet to come.
                if (!st->next(out)) st->at = At::Tail;
                return true;
            case At::Tail:
                out += st->tail;
                st->at = At::Done;
                return false;
            case At::Done:
                return false;
        }
        return false;
    });
}

void Write(http::Request& r, int64_t code, std::string message, const http::HandlerResult* data) {
    if (data && data->Has()) {
        auto& fillers = Fillers();
        // Runs for whatever code has a filler, so an error message can quote the result although
        // its data is sent as null. It must precede Envelope, which takes the message over.
        if (auto it = fillers.find(code); it != fillers.end()) it->second(message, *data);
    }
    model::Context* ctx = r.Context();
    auto env = Envelope(ctx, code, std::move(message));
    if (code == 0 && data && data->pieces) {
        // A long list: its text made as it is written.
        StreamEnvelope(r, env, "", data->pieces, "");
        if (ctx) ctx->ComResponse = std::move(env);
        return;
    }

    std::string dataText = "null";
    // Text already encoded goes out as it is and wins over the JSON tree; with neither, or with a
    // code other than 0, the data is null.
    if (code == 0 && data && data->text) {
        dataText = *data->text;
    } else if (code == 0 && data && data->json) {
        // The strict handler below rejects bad text, not numbers, so NaN and infinity are looked
        // for separately.
        if (const rec::Json* bad = http::FindNonFinite(*data->json))
            throw std::runtime_error("WriteJson failed: json: unsupported value: " +
                                     std::to_string(bad->get<double>()));
        try {
            dataText = data->json->dump(-1, ' ', false, rec::Json::error_handler_t::strict);
        } catch (const std::exception& e) {
            throw std::runtime_error(std::string("WriteJson failed: ") + e.what());
        }
    }
    // Written by hand (not through ToJson) so that a large result is not copied; the envelope
    // kept for the request log holds no copy of the data either.
    std::string body = Head(*env);
    // The 40 covers the tail's fixed part: 24 characters of names and punctuation, 2 quotes and a
    // 10-digit timestamp make 36.
    body.reserve(body.size() + dataText.size() + env->ReqId.size() + 40);
    body += dataText;
    body += Tail(*env);

    // The reply is touched only now that the body is complete, so a throw above leaves it as it
    // was.
    http::Response& rep = r.Reply();
    rep.ClearBuffer();
    rep.SetHeader("Content-Type", "application/json");
    rep.Write(body);
    if (ctx) ctx->ComResponse = std::move(env);
}

}  // namespace

void RJson(http::Request& r, int64_t code, std::string message) {
    Write(r, code, std::move(message), nullptr);
}

void RJson(http::Request& r, int64_t code, std::string message, const http::HandlerResult& data) {
    Write(r, code, std::move(message), &data);
}

void EndRequest(model::Context& ctx, int64_t code, std::string message) {
    // With no reply to write to, the caller gets the code and the message untranslated.
    if (!ctx.Request) throw xerror::Error(code, std::move(message));
    Write(*ctx.Request, code, xerror::Localize(middleware::GetLocale(*ctx.Request), message), nullptr);
    throw http::RequestEnded();
}

void RStream(model::Context& ctx, std::string dataOpen, http::Response::Pieces next, std::string dataClose) {
    if (!ctx.Request) throw std::logic_error("a streamed reply without a request");
    http::Request& r = *ctx.Request;
    auto env = Envelope(&ctx, 0, xerror::Error(0, "SUCCESS").Translate(middleware::GetLocale(r)).Message());
    StreamEnvelope(r, env, std::move(dataOpen), std::move(next), std::move(dataClose));
    ctx.ComResponse = std::move(env);
    throw http::RequestEnded();
}

// Applies the same two checks as Write, but reports a failure as null instead of throwing.
std::shared_ptr<const std::string> WriteData(const http::Json& data) {
    if (http::FindNonFinite(data)) return nullptr;
    try {
        return std::make_shared<const std::string>(data.dump(-1, ' ', false, rec::Json::error_handler_t::strict));
    } catch (const std::exception&) {
        return nullptr;
    }
}

// A second registration for a code replaces the first.
void RegisterPlaceholders(int64_t code, PlaceholderFiller filler) { Fillers()[code] = std::move(filler); }

void ReplaceAll(std::string& text, std::string_view from, std::string_view to) {
    if (from.empty()) return;
    // The search resumes after the inserted text, so replacing "a" with "aa" ends and turns "aba"
    // into "aabaa".
    for (size_t pos = text.find(from); pos != std::string::npos; pos = text.find(from, pos + to.size()))
        text.replace(pos, from.size(), to);
}

std::string Fixed2(double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.2f", v);
    return buf;
}

}  // namespace response
