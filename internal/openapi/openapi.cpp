/*
 * Turns bound routes into one growing JSON tree and prints it as an OpenAPI document. Document
 * forwards to its Impl, where Add builds an operation on the side, asks SchemaOf for the schemas
 * it needs and hangs the finished operation under its path. SchemaOf and RecordComponent call each
 * other: a record becomes a named component the first time it is met and a "$ref" from then on, so
 * routes share the components in the tree. The free helpers above Impl read a field's rule text
 * and default into schema keywords and supply the fixed pieces for tokens, notifications and
 * storefront cookies. Dump may be called between additions, since it trims a copy.
 */
#include "internal/openapi/openapi.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <nlohmann/json.hpp>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "utility/record/validation.h"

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
            // Steps over the second colon of the pair; otherwise it would come out as "_" and the
            // example above would read "adminForm._LoginSignReq".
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
    // Text from '#' on is cut first, so a '|' or a rule name inside it cannot count. With
    // "required|min:1#required field" the loop sees "required" and "min:1".
    rules = rules.substr(0, rules.find('#'));
    while (!rules.empty()) {
        size_t bar = rules.find('|');
        std::string_view one = rules.substr(0, bar);
        // The whole name before ':' has to match, so asking for "required" is not answered by
        // "required-if:...".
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
        // The std::sto* calls throw when the text has no number or one out of range; the field
        // then stays in the document without a default instead of the whole generation failing.
        return std::nullopt;
    }
}

// The security schemes of the two tokens: the "Authorization" header ("Bearer " optional) or
// the "token" cookie, checked by the middleware of the route's group.
constexpr std::pair<std::string_view, std::string_view> kTokenSchemes[] = {
    {"AdminAuth", "consoleToken"},
    {"MallAuth", "memberToken"},
};

// The keys are the names that operations refer to: they must stay equal to the second entries of
// kTokenSchemes, or a requirement would point to a scheme that is not defined.
Json SecuritySchemes() {
    Json out = Json::object();
    out["consoleToken"] = {{"type", "http"},
                           {"scheme", "bearer"},
                           {"bearerFormat", "JWT"},
                           {"description",
                            "console token of /admin/login/sign (\"data\".\"token\") in the Authorization "
                            "header, or the \"token\" cookie"}};
    out["memberToken"] = {{"type", "http"},
                          {"scheme", "bearer"},
                          {"bearerFormat", "JWT"},
                          {"description",
                           "member token of /mall/member/login in the Authorization header, or the "
                           "\"token\" cookie"}};
    return out;
}

// The payment gateway's notifications (/notify/...): signed with the application secret of the
// "pay" setting; both headers are needed together.
Json NotifySchemes() {
    // Add writes these two keys into the requirement of a notification route, so a key renamed
    // here has to be renamed there too.
    Json out = Json::object();
    out["notifyTimestamp"] = {{"type", "apiKey"},
                              {"in", "header"},
                              {"name", "X-Notify-Timestamp"},
                              {"description", "Unix time of sending in seconds, decimal; at most 300 s away from "
                                              "the server's clock"}};
    out["notifySignature"] = {
        {"type", "apiKey"},
        {"in", "header"},
        {"name", "X-Notify-Signature"},
        {"description", "lower-case hex of HMAC-SHA256 keyed with the \"pay\" setting's app_secret over the "
                        "timestamp, a line feed and the raw body (docs/gateway.md); a missing or wrong "
                        "signature is answered HTTP 401, code 61"}};
    return out;
}

// The reply a notification is acknowledged with: the bare text, no envelope.
Json NotifyReplies(Json refused) {
    // The enumeration with a single item states that the reply is this exact text; the caller's
    // usual reply schema is used for the 401 case only.
    Json ack = {{"type", "string"},
                {"enum", Json::array({"SUCCESS"})},
                {"description", "the seven bytes SUCCESS, without quotation marks or envelope: the notification "
                                "was taken (also when it changed nothing, e.g. a repeat). Anything else asks the "
                                "gateway to send it again"}};
    return {{"200", {{"description", "taken"}, {"content", {{"application/json", {{"schema", ack}}}}}}},
            {"401",
             {{"description", "the signature headers are missing, wrong or too old"},
              {"content", {{"application/json", {{"schema", std::move(refused)}}}}}}}};
}

// The storefront request context: shop and view, locale and currency, from cookies.
Json StorefrontCookies() {
    // No cookie carries "required", which OpenAPI reads as optional.
    Json out = Json::array();
    out.push_back({{"name", "domain"},
                   {"in", "cookie"},
                   {"description", "a domain of the shop (/admin/domain/add); chooses the shop and its view"},
                   {"schema", {{"type", "string"}}}});
    out.push_back({{"name", "vsf-locale"},
                   {"in", "cookie"},
                   {"description", "language of the view and of messages, e.g. en-US"},
                   {"schema", {{"type", "string"}}}});
    out.push_back({{"name", "vsf-currency"},
                   {"in", "cookie"},
                   {"description", "currency of prices, e.g. USD"},
                   {"schema", {{"type", "string"}}}});
    return out;
}

Json NumberOf(double v, bool integral) {
    // Keeps whole bounds of integer fields from being printed as "5.0": 5.0 becomes 5, while 0.5
    // stays a double. The limit 9.0e15 is just under 2^53 (about 9.007e15), so each whole double
    // below it is exact and fits int64_t; larger or infinite values skip the cast.
    if (integral && std::floor(v) == v && std::fabs(v) < 9.0e15) return Json(static_cast<int64_t>(v));
    return Json(v);
}

// An enumeration item as a value of the field's type; none when it does not read as one.
std::optional<Json> ItemOf(const std::string& item, http::Kind kind) {
    if (kind == http::Kind::String) return Json(item);
    if (kind == http::Kind::Int || kind == http::Kind::UInt) {
        int64_t v = 0;
        auto [end, ec] = std::from_chars(item.data(), item.data() + item.size(), v);
        // The number must fill the whole item: "12" gives 12, while "12a" stops at the 'a' and
        // gives none.
        if (ec != std::errc() || end != item.data() + item.size()) return std::nullopt;
        return Json(v);
    }
    if (kind == http::Kind::Float) {
        try {
            size_t used = 0;
            double v = std::stod(item, &used);
            // std::stod stops quietly at the first character it cannot use, so the count of
            // characters read is compared to reject "1.5x".
            if (used == item.size()) return Json(v);
        } catch (const std::exception&) {
        }
    }
    return std::nullopt;
}

// The binding rules of a field that a schema can state: number bounds, text lengths,
// enumerations and formats. Rules a schema cannot say (required-if, regex, ...) stay with the
// binding alone.
void AddLimits(Json& s, std::string_view rules, const http::TypeDesc& declared) {
    // Schemas without a "type" take no limits: a "$ref", the "allOf" wrapped around one, and the
    // empty schema of free-form values.
    if (rules.empty() || !s.contains("type")) return;
    const http::TypeDesc* t = &declared;
    // The rules speak of the value inside an optional, and SchemaOf has already given the schema
    // that value's type, so the kind is taken from the element.
    if (t->kind == http::Kind::Optional) t = &t->elem();
    rec::RuleSet set;
    try {
        set = rec::ParseRules(rules);
    } catch (const std::invalid_argument&) {
        // Rule text that does not parse leaves the schema as it was; the field is still
        // documented, only without limits.
        return;
    }
    bool number = t->kind == http::Kind::Int || t->kind == http::Kind::UInt || t->kind == http::Kind::Float;
    bool integral = t->kind != http::Kind::Float;
    bool text = t->kind == http::Kind::String;
    // Moves a lower bound only upwards, so the strictest one stands whatever the order of the
    // rules. An unsigned field starts with "minimum" 0 from SchemaOf: a rule of 1 raises it to 1,
    // a rule of -5 leaves 0.
    auto raise = [&](const char* key, double v) {
        if (!s.contains(key) || s[key].get<double>() < v) s[key] = NumberOf(v, integral);
    };
    // The mirror of raise for upper bounds: after 100, a 50 replaces it and a later 80 does not.
    auto lower = [&](const char* key, double v) {
        if (!s.contains(key) || s[key].get<double>() > v) s[key] = NumberOf(v, integral);
    };
    for (const auto& r : set.rules) {
        switch (r.kind) {
            case rec::RuleKind::Min:
                if (number) raise("minimum", r.lo);
                break;
            case rec::RuleKind::Max:
                // Rules with one argument carry it in lo, upper bounds included; hi is read only
                // for the rules with two bounds.
                if (number) lower("maximum", r.lo);
                break;
            case rec::RuleKind::Between:
                if (number) {
                    raise("minimum", r.lo);
                    lower("maximum", r.hi);
                }
                break;
            case rec::RuleKind::Length:
                if (text) {
                    s["minLength"] = static_cast<int64_t>(r.lo);
                    s["maxLength"] = static_cast<int64_t>(r.hi);
                }
                break;
            case rec::RuleKind::MinLength:
                if (text) s["minLength"] = static_cast<int64_t>(r.lo);
                break;
            case rec::RuleKind::MaxLength:
                if (text) s["maxLength"] = static_cast<int64_t>(r.lo);
                break;
            case rec::RuleKind::Size:
                if (text) s["minLength"] = s["maxLength"] = static_cast<int64_t>(r.lo);
                break;
            case rec::RuleKind::In: {
                Json items = Json::array();
                for (const auto& item : r.items) {
                    auto v = ItemOf(item, t->kind);
                    if (!v) return;  // an item the type cannot hold: no enumeration is stated
                    items.push_back(*v);
                }
                // An empty "enum" would admit no value at all, so an empty list states nothing.
                if (!items.empty()) s["enum"] = std::move(items);
                break;
            }
            case rec::RuleKind::Email:
                if (text) s["format"] = "email";
                break;
            case rec::RuleKind::Url:
                if (text) s["format"] = "uri";
                break;
            default:
                break;
        }
    }
}

}  // namespace

// The state behind a Document. Everything added lands in doc; the schemas of all operations share
// one "components" section, so a record used by many routes is described once.
struct Document::Impl {
    bool published = false;
    LoginFree loginFree;
    Json doc;
    // Component names whose fields are being walked right now. They are not yet among the schemas,
    // so this set is what stops a record that contains itself from recursing without end.
    std::set<std::string> building;

    // operator[] creates what is absent, so the first call brings the section into being as null,
    // which the first component then turns into an object. Ask for it afresh instead of keeping
    // the reference: ordered_json stores members in a vector, and adding one may move the others.
    Json& Schemas() { return doc["components"]["schemas"]; }

    // Maps a type to its schema, recursing through lists, maps and optionals. It also changes the
    // document: reaching a record registers its component, so calling it for a schema that is then
    // thrown away still leaves that component behind.
    Json SchemaOf(const http::TypeDesc& t) {
        switch (t.kind) {
            case http::Kind::Bool:
                return {{"type", "boolean"}};
            case http::Kind::Int:
                return {{"type", "integer"}, {"format", t.bytes > 4 ? "int64" : "int32"}};
            case http::Kind::UInt:
                // OpenAPI 3.0 defines no unsigned formats, so the sign is expressed by "minimum"
                // 0, which AddLimits may later raise.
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
                // In OpenAPI 3.0 the keys beside a "$ref" are ignored. Wrapping the reference in
                // "allOf" gives "nullable" a place where it counts.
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
        // The empty schema accepts any value, which is all that can be said of free-form JSON and
        // unmapped kinds.
        return Json::object();
    }

    // The component of a record, added once (records that contain themselves refer to it).
    std::string RecordComponent(const http::TypeDesc& t) {
        std::string name = ComponentName(t.name);
        // A finished or half-built record is answered by name alone. For a record Node with a list
        // of Node, the inner call finds "Node" in building and returns it; the reference resolves
        // once the outer call stores the component.
        if (Schemas().contains(name) || building.count(name)) return name;
        building.insert(name);
        Json props = Json::object();
        Json required = Json::array();
        for (const auto& f : t.fields) {
            const http::TypeDesc& ft = f.type();
            Json s = SchemaOf(ft);
            if (!f.desc.empty()) {
                // Same wrapping as for optionals: a description right beside "$ref" would be
                // ignored.
                if (s.contains("$ref")) s = {{"allOf", Json::array({s})}};
                s["description"] = std::string(f.desc);
            }
            if (auto d = DefaultOf(f, ft)) s["default"] = *d;
            // Runs after the wrapping, so a described record field, now an "allOf" without "type",
            // is passed over like a plain reference.
            AddLimits(s, f.rules, ft);
            props[std::string(f.name)] = std::move(s);
            if (HasRule(f.rules, "required")) required.push_back(std::string(f.name));
        }
        Json schema = {{"type", "object"}, {"properties", std::move(props)}};
        if (!required.empty()) schema["required"] = std::move(required);
        // Stored only when all fields are done, so records nested in this one come earlier in the
        // output. The name leaves building just after, when the schemas themselves can answer for
        // it.
        Schemas()[name] = std::move(schema);
        building.erase(name);
        return name;
    }

    // The body of an upload: the file part beside the record's fields as form fields.
    Json MultipartOf(const http::TypeDesc& t) {
        // Works on a copy: the shared component keeps describing the record without its file part,
        // and only this request body gains it.
        Json body = Schemas()[RecordComponent(t)];
        body["properties"][std::string(t.fileField)] = {{"type", "string"}, {"format", "binary"}};
        Json& required = body["required"];
        // RecordComponent leaves "required" out when no field needs it, and operator[] then yields
        // null here. The file part itself is always required, so the list ends with at least one
        // name.
        if (required.is_null()) required = Json::array();
        required.push_back(std::string(t.fileField));
        return body;
    }

    Json Reply(const http::RouteInfo& r) {
        // A route without a response record gets the empty schema, so its data may be any value.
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

    // Builds the operation in a local value first: request part by method, then storefront
    // cookies, token security, replies, and last the special case of notifications, which
    // overwrites security and replies set before it.
    void Add(const http::RouteInfo& r, std::string_view path, std::string_view method) {
        // Both argument checks come before the first change to doc, so a route refused by them
        // leaves the document as it was.
        if (!r.route || !r.request)
            throw std::invalid_argument("the route " + r.path + " has no request record");
        // An explicit method wins over the declared one. With "" or "ALL" a record declaring
        // "POST" yields "post"; path items use lower-case method names as keys, hence the folding
        // below.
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
        // For these methods each top-level field becomes a query parameter. The request record
        // itself is not registered as a component then, only records found among its fields are.
        if (m == "get" || m == "delete" || m == "head" || m == "options") {
            Json params = Json::array();
            for (const auto& f : r.request->fields) {
                Json p = {{"name", std::string(f.name)}, {"in", "query"}};
                if (!f.desc.empty()) p["description"] = std::string(f.desc);
                if (HasRule(f.rules, "required")) p["required"] = true;
                Json s = SchemaOf(f.type());
                if (auto d = DefaultOf(f, f.type())) s["default"] = *d;
                AddLimits(s, f.rules, f.type());
                p["schema"] = std::move(s);
                params.push_back(std::move(p));
            }
            if (!params.empty()) op["parameters"] = std::move(params);
        } else if (!r.request->fileField.empty()) {
            // A record with a file field is sent as a form, and the body is marked required
            // because the file part is.
            op["requestBody"] = {
                {"required", true},
                {"content", {{"multipart/form-data", {{"schema", MultipartOf(*r.request)}}}}}};
        } else {
            op["requestBody"] = {{"content", {{"application/json", {{"schema", SchemaOf(*r.request)}}}}}};
        }
        if (path.substr(0, 5) == "/mall") {
            // A GET already has its query parameters here and the cookies go after them; for a
            // POST operator[] has just made a null, which must become an array before anything is
            // appended.
            Json& params = op["parameters"];
            if (params.is_null()) params = Json::array();
            for (auto& c : StorefrontCookies()) params.push_back(std::move(c));
        }
        for (const auto& [middleware, scheme] : kTokenSchemes) {
            if (std::find(r.middleware.begin(), r.middleware.end(), middleware) == r.middleware.end())
                continue;
            // The test for an empty loginFree comes first because calling an empty std::function
            // throws. The path asked about is the one given to Add, not the one in the route.
            if (loginFree && loginFree(middleware, std::string(path))) continue;
            Json requirement = Json::object();
            // The array lists scopes, which OpenAPI 3.0 gives a meaning only for OAuth2 and OpenID
            // Connect; a bearer scheme must have it empty.
            requirement[std::string(scheme)] = Json::array();
            op["security"] = Json::array();
            op["security"].push_back(std::move(requirement));
            // update turns a null into an object and overwrites equal keys with equal values, so
            // repeating it for every guarded route changes nothing. Both token schemes are defined
            // as soon as one is used.
            doc["components"]["securitySchemes"].update(SecuritySchemes());
        }
        op["responses"] = {
            {"200", {{"description", "OK"}, {"content", {{"application/json", {{"schema", Reply(r)}}}}}}}};
        if (path.substr(0, 8) == "/notify/") {
            // Two names within one requirement object mean that both must be met; as separate
            // entries of the array either would do.
            Json requirement = {{"notifyTimestamp", Json::array()}, {"notifySignature", Json::array()}};
            op["security"] = Json::array({std::move(requirement)});
            doc["components"]["securitySchemes"].update(NotifySchemes());
            // The usual reply, envelope included when published, moves to the 401 answer, and the
            // 200 answer becomes the bare acknowledgement. Building the reply a second time adds
            // no second component.
            op["responses"] = NotifyReplies(Reply(r));
        }

        // Taken only now, after the schemas and security schemes are in: adding "components" to
        // doc may move "paths" and would leave an earlier reference dangling.
        Json& item = doc["paths"][std::string(path)];
        // The path's own summary comes from the first operation added there; later methods keep
        // theirs inside the operation. Adding the same path and method again replaces the earlier
        // operation.
        if (!item.contains("summary")) item["summary"] = std::string(r.route->summary);
        item[m] = std::move(op);
    }
};

Document::Document(bool published, LoginFree loginFree) : impl_(std::make_unique<Impl>()) {
    impl_->published = published;
    impl_->loginFree = std::move(loginFree);
    impl_->doc["openapi"] = "3.0.0";
    if (published)
        impl_->doc["info"] = {{"title", "tarvo"}, {"description", "tarvo蓝隼买手项目"}, {"version", "1.0"}};
    // Set at once so that a document without routes still has "paths" as an object. Members print
    // in insertion order, so "components" follows "paths".
    impl_->doc["paths"] = Json::object();
}

// Defined here because unique_ptr needs the complete Impl to destroy it, and the header only
// declares the type. A moved-from Document holds no Impl and may only be destroyed or assigned to.
Document::~Document() = default;
Document::Document(Document&&) noexcept = default;
Document& Document::operator=(Document&&) noexcept = default;

void Document::Add(const http::RouteInfo& route, std::string_view path, std::string_view method) {
    impl_->Add(route, path, method);
}

std::string Document::Dump(int indent) const {
    // Trimming empty sections on a copy keeps Dump const and leaves the document ready for more
    // calls to Add.
    Json out = impl_->doc;
    if (out.contains("components")) {
        Json& c = out["components"];
        if (c.contains("schemas") && c["schemas"].empty()) c.erase("schemas");
        if (c.empty()) out.erase("components");
    }
    // With the replace handler, bytes that are not valid UTF-8 print as U+FFFD; the default
    // handler would throw. Valid non-ASCII text is written as it is, and an indent of -1 puts
    // everything on one line.
    return out.dump(indent, ' ', false, Json::error_handler_t::replace);
}

std::string Generate(const http::Router& router, LoginFree loginFree) {
    Document doc(true, std::move(loginFree));
    for (const auto& r : router.Routes()) {
        // Add throws for such routes, so they are passed over before it is called; a route with an
        // unknown method still ends the generation with its exception.
        if (!r.route || !r.request) continue;
        doc.Add(r, r.path, r.method);
    }
    return doc.Dump();
}

}  // namespace openapi
