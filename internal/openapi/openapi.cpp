#include "internal/openapi/openapi.h"

#include <cctype>
#include <nlohmann/json.hpp>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace openapi {
namespace {

using Json = nlohmann::ordered_json;

// "adminForm::LoginSignReq" → "adminForm.LoginSignReq"; anything else outside [A-Za-z0-9._-] → "_".
std::string ComponentName(const std::string& typeName) {
    std::string out;
    for (size_t i = 0; i < typeName.size(); ++i) {
        char c = typeName[i];
        if (c == ':' && i + 1 < typeName.size() && typeName[i + 1] == ':') {
            out += '.';
            ++i;
        } else if (std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_') {
            out += c;
        } else {
            out += '_';
        }
    }
    return out;
}

bool HasRule(std::string_view rules, std::string_view rule) {
    rules = rules.substr(0, rules.find('#'));
    while (!rules.empty()) {
        size_t bar = rules.find('|');
        std::string_view one = rules.substr(0, bar);
        if (one.substr(0, one.find(':')) == rule) return true;
        if (bar == std::string_view::npos) break;
        rules.remove_prefix(bar + 1);
    }
    return false;
}

// The default of a field as a JSON value of the field's type; none when it does not read as one.
std::optional<Json> DefaultOf(const http::FieldDesc& f, const http::TypeDesc& t) {
    if (!f.hasDefault) return std::nullopt;
    std::string text(f.dflt);
    try {
        switch (t.kind) {
            case http::Kind::String:
                return Json(text);
            case http::Kind::Int:
                return Json(std::stoll(text));
            case http::Kind::UInt:
                return Json(std::stoull(text));
            case http::Kind::Float:
                return Json(std::stod(text));
            case http::Kind::Bool:
                if (text == "true" || text == "false") return Json(text == "true");
                return std::nullopt;
            default:
                return std::nullopt;
        }
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace

struct Document::Impl {
    bool published = false;
    Json doc;
    std::set<std::string> building;

    Json& Schemas() { return doc["components"]["schemas"]; }

    Json SchemaOf(const http::TypeDesc& t) {
        switch (t.kind) {
            case http::Kind::Bool:
                return {{"type", "boolean"}};
            case http::Kind::Int:
                return {{"type", "integer"}, {"format", t.bytes > 4 ? "int64" : "int32"}};
            case http::Kind::UInt:
                return {{"type", "integer"}, {"format", t.bytes > 4 ? "int64" : "int32"}, {"minimum", 0}};
            case http::Kind::Float:
                return {{"type", "number"}, {"format", t.bytes > 4 ? "double" : "float"}};
            case http::Kind::String:
                return {{"type", "string"}};
            case http::Kind::DateTime:
                return {{"type", "string"}, {"description", "YYYY-MM-DD hh:mm:ss"}, {"nullable", true}};
            case http::Kind::List:
                return {{"type", "array"}, {"items", SchemaOf(t.elem())}};
            case http::Kind::Map:
                return {{"type", "object"}, {"additionalProperties", SchemaOf(t.elem())}};
            case http::Kind::Optional: {
                Json inner = SchemaOf(t.elem());
                if (inner.contains("$ref")) return {{"allOf", Json::array({inner})}, {"nullable", true}};
                inner["nullable"] = true;
                return inner;
            }
            case http::Kind::Record:
                return {{"$ref", "#/components/schemas/" + RecordComponent(t)}};
            case http::Kind::Json:
            case http::Kind::Other:
                break;
        }
        return Json::object();
    }

    // The component of a record, added once (records that contain themselves refer to it).
    std::string RecordComponent(const http::TypeDesc& t) {
        std::string name = ComponentName(t.name);
        if (Schemas().contains(name) || building.count(name)) return name;
        building.insert(name);
        Json props = Json::object();
        Json required = Json::array();
        for (const auto& f : t.fields) {
            const http::TypeDesc& ft = f.type();
            Json s = SchemaOf(ft);
            if (!f.desc.empty()) {
                if (s.contains("$ref")) s = {{"allOf", Json::array({s})}};
                s["description"] = std::string(f.desc);
            }
            if (auto d = DefaultOf(f, ft)) s["default"] = *d;
            props[std::string(f.name)] = std::move(s);
            if (HasRule(f.rules, "required")) required.push_back(std::string(f.name));
        }
        Json schema = {{"type", "object"}, {"properties", std::move(props)}};
        if (!required.empty()) schema["required"] = std::move(required);
        Schemas()[name] = std::move(schema);
        building.erase(name);
        return name;
    }

    Json Reply(const http::RouteInfo& r) {
        Json data = r.response ? SchemaOf(*r.response) : Json::object();
        if (!published) return data;
        Json envelope = Json::object();
        envelope["type"] = "object";
        envelope["properties"] = {
            {"code",
             {{"type", "integer"}, {"format", "int64"}, {"description", "错误码，0为成功"}, {"example", 0}}},
            {"message", {{"type", "string"}, {"description", "提示信息"}, {"example", "操作成功"}}},
            {"data", data},
            {"timestamp",
             {{"type", "integer"},
              {"format", "int64"},
              {"description", "服务器时间戳"},
              {"example", 1640966400}}},
            {"req_id",
             {{"type", "string"},
              {"description", "请求ID"},
              {"example", "d0bb93048bc5c9164cdee845dcb7f820"}}},
        };
        return envelope;
    }

    void Add(const http::RouteInfo& r, std::string_view path, std::string_view method) {
        if (!r.route || !r.request)
            throw std::invalid_argument("the route " + r.path + " has no request record");
        std::string m(method.empty() || method == "ALL" || method == "all" ? r.route->method : method);
        for (auto& c : m) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        static const std::set<std::string> methods{"get",     "put",  "post",  "delete",
                                                   "options", "head", "patch", "trace"};
        if (!methods.count(m))
            throw std::invalid_argument("the route " + r.path + " has the method \"" + m + "\"");

        Json op = Json::object();
        if (!r.route->tag.empty()) op["tags"] = Json::array({std::string(r.route->tag)});
        op["summary"] = std::string(r.route->summary);
        if (!r.route->description.empty()) op["description"] = std::string(r.route->description);
        if (m == "get" || m == "delete" || m == "head" || m == "options") {
            Json params = Json::array();
            for (const auto& f : r.request->fields) {
                Json p = {{"name", std::string(f.name)}, {"in", "query"}};
                if (!f.desc.empty()) p["description"] = std::string(f.desc);
                if (HasRule(f.rules, "required")) p["required"] = true;
                Json s = SchemaOf(f.type());
                if (auto d = DefaultOf(f, f.type())) s["default"] = *d;
                p["schema"] = std::move(s);
                params.push_back(std::move(p));
            }
            if (!params.empty()) op["parameters"] = std::move(params);
        } else {
            op["requestBody"] = {{"content", {{"application/json", {{"schema", SchemaOf(*r.request)}}}}}};
        }
        op["responses"] = {
            {"200", {{"description", "OK"}, {"content", {{"application/json", {{"schema", Reply(r)}}}}}}}};

        Json& item = doc["paths"][std::string(path)];
        if (!item.contains("summary")) item["summary"] = std::string(r.route->summary);
        item[m] = std::move(op);
    }
};

Document::Document(bool published) : impl_(std::make_unique<Impl>()) {
    impl_->published = published;
    impl_->doc["openapi"] = "3.0.0";
    if (published)
        impl_->doc["info"] = {{"title", "tarvo"}, {"description", "tarvo蓝隼买手项目"}, {"version", "1.0"}};
    impl_->doc["paths"] = Json::object();
}

Document::~Document() = default;
Document::Document(Document&&) noexcept = default;
Document& Document::operator=(Document&&) noexcept = default;

void Document::Add(const http::RouteInfo& route, std::string_view path, std::string_view method) {
    impl_->Add(route, path, method);
}

std::string Document::Dump(int indent) const {
    Json out = impl_->doc;
    if (out.contains("components") && out["components"]["schemas"].empty()) out.erase("components");
    return out.dump(indent, ' ', false, Json::error_handler_t::replace);
}

std::string Generate(const http::Router& router) {
    Document doc(true);
    for (const auto& r : router.Routes()) {
        if (!r.route || !r.request) continue;
        doc.Add(r, r.path, r.method);
    }
    return doc.Dump();
}

}  // namespace openapi
