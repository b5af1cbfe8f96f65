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

std::map<int64_t, PlaceholderFiller>& Fillers() {
    static std::map<int64_t, PlaceholderFiller> m;
    return m;
}

// JSON has no NaN or infinity (the encoder would quietly write null).
const rec::Json* FindNonFinite(const rec::Json& j) {
    if (j.is_number_float()) return std::isfinite(j.get<double>()) ? nullptr : &j;
    if (j.is_structured()) {
        for (const auto& e : j)
            if (const rec::Json* bad = FindNonFinite(e)) return bad;
    }
    return nullptr;
}

std::string Text(const std::string& s) {
    return rec::Json(s).dump(-1, ' ', false, rec::Json::error_handler_t::replace);
}

void Write(http::Request& r, int64_t code, std::string message, const http::HandlerResult* data) {
    if (data && data->Has()) {
        auto& fillers = Fillers();
        if (auto it = fillers.find(code); it != fillers.end()) it->second(message, *data);
    }
    auto env = std::make_shared<model::Response>();
    env->Code = code;
    env->Message = std::move(message);
    env->Timestamp = static_cast<int64_t>(std::time(nullptr));
    model::Context* ctx = r.Context();
    if (ctx) env->ReqId = ctx->ReqId;

    std::string dataText = "null";
    if (code == 0 && data && data->text) {
        dataText = *data->text;
    } else if (code == 0 && data && data->json) {
        if (const rec::Json* bad = FindNonFinite(*data->json))
            throw std::runtime_error("WriteJson failed: json: unsupported value: " +
                                     std::to_string(bad->get<double>()));
        try {
            dataText = data->json->dump(-1, ' ', false, rec::Json::error_handler_t::strict);
        } catch (const std::exception& e) {
            throw std::runtime_error(std::string("WriteJson failed: ") + e.what());
        }
        env->Data = *data->json;
    }
    // Written by hand (not through ToJson) so that a large result is not copied twice; the
    // order is the record's.
    std::string body;
    body.reserve(dataText.size() + env->Message.size() + env->ReqId.size() + 80);
    body += "{\"code\":";
    body += std::to_string(env->Code);
    body += ",\"message\":";
    body += Text(env->Message);
    body += ",\"data\":";
    body += dataText;
    body += ",\"timestamp\":";
    body += std::to_string(env->Timestamp);
    body += ",\"req_id\":";
    body += Text(env->ReqId);
    body += '}';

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
    if (!ctx.Request) throw xerror::Error(code, std::move(message));
    Write(*ctx.Request, code, xerror::Localize(middleware::GetLocale(*ctx.Request), message), nullptr);
    throw http::RequestEnded();
}

std::shared_ptr<const std::string> WriteData(const http::Json& data) {
    if (FindNonFinite(data)) return nullptr;
    try {
        return std::make_shared<const std::string>(data.dump(-1, ' ', false, rec::Json::error_handler_t::strict));
    } catch (const std::exception&) {
        return nullptr;
    }
}

void RegisterPlaceholders(int64_t code, PlaceholderFiller filler) { Fillers()[code] = std::move(filler); }

void ReplaceAll(std::string& text, std::string_view from, std::string_view to) {
    if (from.empty()) return;
    for (size_t pos = text.find(from); pos != std::string::npos; pos = text.find(from, pos + to.size()))
        text.replace(pos, from.size(), to);
}

std::string Fixed2(double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.2f", v);
    return buf;
}

}  // namespace response
