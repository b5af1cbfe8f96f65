// Strict binding of scalar request fields, through the request parser (JSON body, form body
// and query): a number field takes a number or a text that is exactly one, a text field a text
// or a number; a value outside its column's range is refused naming the field.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "internal/http/request.h"
#include "utility/record/bind.h"

namespace http_strict_bind_test {
namespace {

struct KindsReq {
    int64_t id = 0;
    int32_t small = 0;
    double weight = 0;
    std::string name;
    static constexpr auto fields = std::tuple{
        rec::Field{"id", &KindsReq::id},
        rec::Field{"small", &KindsReq::small},
        rec::Field{"weight", &KindsReq::weight, "between:-999999999.999,999999999.999"},
        rec::Field{"name", &KindsReq::name},
    };
};

std::unique_ptr<http::Request> Parsed(const std::string& contentType, const std::string& body,
                                      const std::string& query = "") {
    auto r = std::make_unique<http::Request>();
    http::Request::Init in;
    in.method = "POST";
    in.target = "/t" + (query.empty() ? "" : "?" + query);
    if (!contentType.empty()) in.headers = {{"Content-Type", contentType}};
    in.body = body;
    r->Assign(std::move(in));
    return r;
}

// The bound record's field as text, or "refused: <field named>" when binding fails.
std::string Outcome(const std::unique_ptr<http::Request>& r, const std::string& field) {
    EXPECT_EQ(r->ParamsError(), "");
    try {
        KindsReq req = rec::Bind<KindsReq>(r->Params());
        if (field == "id") return std::to_string(req.id);
        if (field == "small") return std::to_string(req.small);
        if (field == "weight") return std::to_string(req.weight);
        return req.name;
    } catch (const rec::BindError& e) {
        std::string text = e.what();
        return text.find(field) != std::string::npos ? "refused" : "refused without the field: " + text;
    }
}

TEST(StrictBinding, FieldKindTimesValue) {
    struct Case {
        const char* field;
        const char* json;  // the JSON value sent
        const char* want;  // the bound value as text, or "refused"
    } cases[] = {
        // integers
        {"id", "12", "12"},
        {"id", "\"12\"", "12"},
        {"id", "\" 12 \"", "12"},
        {"id", "12.0", "12"},
        {"id", "\"\"", "0"},
        {"id", "null", "0"},
        {"id", "\"abc\"", "refused"},
        {"id", "\"two\"", "refused"},
        {"id", "\"12abc\"", "refused"},
        {"id", "\"1.5\"", "refused"},
        {"id", "1.9", "refused"},
        {"id", "true", "refused"},
        {"id", "[1]", "refused"},
        {"id", "{\"a\":1}", "refused"},
        {"small", "5000000000", "refused"},
        {"small", "\"SW1A 1AA\"", "refused"},
        // decimals
        {"weight", "1.5", "1.500000"},
        {"weight", "\"1.5\"", "1.500000"},
        {"weight", "\"\"", "0.000000"},
        {"weight", "\"heavy\"", "refused"},
        {"weight", "\"cheap\"", "refused"},
        {"weight", "false", "refused"},
        {"weight", "1e39", "refused"},
        {"weight", "\"1e39\"", "refused"},
        {"weight", "999999999.999", "999999999.999000"},
        // texts
        {"name", "\"x\"", "x"},
        {"name", "15", "15"},
        {"name", "1.5", "1.5"},
        {"name", "[\"x\"]", "refused"},
        {"name", "{\"a\":\"x\"}", "refused"},
    };
    for (const auto& c : cases) {
        std::string body = std::string("{\"") + c.field + "\":" + c.json + "}";
        EXPECT_EQ(Outcome(Parsed("application/json", body), c.field), c.want) << "JSON " << body;
    }
}

// Forms and queries carry texts only: the same rules as for JSON texts.
TEST(StrictBinding, FormAndQueryTexts) {
    struct Case {
        const char* field;
        const char* text;  // form-encoded
        const char* want;
    } cases[] = {
        {"id", "12", "12"},
        {"id", "", "0"},
        {"id", "abc", "refused"},
        {"id", "12abc", "refused"},
        {"weight", "1.5", "1.500000"},
        {"weight", "heavy", "refused"},
        {"weight", "", "0.000000"},
        {"small", "SW1A+1AA", "refused"},
        {"name", "x", "x"},
    };
    for (const auto& c : cases) {
        std::string pair = std::string(c.field) + "=" + c.text;
        EXPECT_EQ(Outcome(Parsed("application/x-www-form-urlencoded", pair), c.field), c.want)
            << "form " << pair;
        EXPECT_EQ(Outcome(Parsed("", "", pair), c.field), c.want) << "query " << pair;
    }
}

}  // namespace
}  // namespace http_strict_bind_test
