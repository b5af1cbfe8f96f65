// The request parser with binding into a record: target and query, the body by its content
// type (form, multipart, JSON), the merged parameters and a record with every kind of member
// and rule. Input: one byte choosing the content type, the target up to the first newline,
// then the body.
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "internal/http/request.h"
#include "utility/record/bind.h"

namespace {

struct FuzzItem {
    int64_t num = 0;
    std::string name;
    static constexpr auto fields = std::tuple{
        rec::Field{"num", &FuzzItem::num, "required|between:1,1000"},
        rec::Field{"name", &FuzzItem::name, "max-length:8"},
    };
};

struct FuzzReq {
    int64_t id = 0;
    int32_t small = 0;
    uint16_t port = 0;
    double price = 0;
    float rate = 0;
    bool on = false;
    std::string title;
    std::string day;
    std::string mail;
    std::vector<std::string> tags;
    std::vector<int64_t> ids;
    std::optional<int64_t> maybe;
    FuzzItem one;
    std::vector<FuzzItem> items;
    static constexpr auto fields = std::tuple{
        rec::Field{"id", &FuzzReq::id, "min:0"},
        rec::Field{"small", &FuzzReq::small},
        rec::Field{"port", &FuzzReq::port},
        rec::Field{"price", &FuzzReq::price, "float"},
        rec::Field{"rate", &FuzzReq::rate},
        rec::Field{"on", &FuzzReq::on, "boolean"},
        rec::Field{"title", &FuzzReq::title, "length:0,20"}.Default("none"),
        rec::Field{"day", &FuzzReq::day, "date"},
        rec::Field{"mail", &FuzzReq::mail, "email"},
        rec::Field{"tags", &FuzzReq::tags, "size:3"},
        rec::Field{"ids", &FuzzReq::ids},
        rec::Field{"maybe", &FuzzReq::maybe, "required-if:on,true"},
        rec::Field{"one", &FuzzReq::one},
        rec::Field{"items", &FuzzReq::items},
    };
};

constexpr const char* kTypes[] = {
    "application/json",
    "application/x-www-form-urlencoded",
    "multipart/form-data; boundary=xyz",
    "text/plain",
    "",
    "multipart/form-data; boundary=\"a b\"",
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    std::string_view in(reinterpret_cast<const char*>(data) + 1, size - 1);
    const char* type = kTypes[data[0] % (sizeof kTypes / sizeof kTypes[0])];
    size_t nl = in.find('\n');
    std::string target = "/";
    if (nl != std::string_view::npos) {
        target += in.substr(0, nl);
        in.remove_prefix(nl + 1);
    }
    http::Request req;
    http::Request::Init init;
    init.method = "POST";
    init.target = target;
    if (*type) init.headers.emplace_back("Content-Type", type);
    init.body = std::string(in);
    init.remoteAddr = "127.0.0.1";
    init.clientIp = "127.0.0.1";
    req.Assign(std::move(init));

    (void)req.Path();
    (void)req.Query();
    (void)req.Form();
    (void)req.Files();
    (void)req.ParamsError();
    const auto& params = req.Params();
    (void)req.Param("id");
    try {
        FuzzReq r = rec::Bind<FuzzReq>(params);
        // What was bound encodes back. (Bytes that are not UTF-8 in query, form and multipart
        // values are to be refused where they enter; until then they are replaced here.)
        (void)rec::ToJson(r).dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    } catch (const rec::BindError&) {
    }
    (void)params.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    return 0;
}
