// Binding request parameters to records: names, defaults, rules, conversion, nesting, presence.
#include "utility/record/bind.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "app/form/common.h"

namespace record_bind_test {
namespace {

using rec::Json;

// Gives the text of the BindError that `bind` throws, or "" when it throws nothing, so comparing
// with "" asserts success. Exceptions of other types pass through and fail the test.
std::string BindFailure(auto bind) {
    try {
        bind();
    } catch (const rec::BindError& e) {
        return e.what();
    }
    return "";
}

template <class T>
std::string FailureOf(const char* params) {
    return BindFailure([&] { rec::Bind<T>(Json::parse(params)); });
}

// Request parameters and the message their binding fails with.
struct FailCase {
    const char* params;
    const char* message;
};

// The array is taken by reference so that its length N is deduced. The parameters are printed with
// a mismatch to show which row failed.
template <class T, size_t N>
void ExpectFailures(const FailCase (&cases)[N]) {
    for (const auto& c : cases) EXPECT_EQ(FailureOf<T>(c.params), c.message) << c.params;
}

// Embed puts the members of the nested records on the same level as shop_id: a request says
// {"page":3,"status":2}, not {"page":{"page":3}}. The order of the tuple is also the order in
// which failures are found.
struct ListReq {
    form::PageReq page;
    form::RangeDateReq range;
    form::StatusReq status;
    int64_t shop_id = 0;
    static constexpr rec::Route route{"/notice/list", "GET", "notice", "公告列表"};
    static constexpr auto fields = std::tuple{
        rec::Embed{&ListReq::page},
        rec::Embed{&ListReq::range},
        rec::Embed{&ListReq::status},
        rec::Field{"shop_id", &ListReq::shop_id},
    };
};

TEST(Bind, PageDefaultsAndLimits) {
    auto req = rec::Bind<ListReq>(Json::object());
    EXPECT_EQ(req.page.page, 1);
    EXPECT_EQ(req.page.limit, 10);

    req = rec::Bind<ListReq>(Json::parse(R"({"page":"", "limit":null})"));  // empty takes the default too
    EXPECT_EQ(req.page.page, 1);
    EXPECT_EQ(req.page.limit, 10);

    // Numbers arrive as JSON numbers or as text, and 100 is still inside the upper bound of
    // `limit`.
    req = rec::Bind<ListReq>(Json::parse(R"({"page":"3", "limit":100})"));
    EXPECT_EQ(req.page.page, 3);
    EXPECT_EQ(req.page.limit, 100);

    // Bounds are inclusive, so limit 101 fails where 100 was accepted above. Text is judged by its
    // number: "1e9" is over 100 and "-1" is below the status range.
    const FailCase cases[] = {
        {R"({"page":0})", "页码最小值不能低于1"},
        {R"({"page":"abc"})", "page: cannot decode a whole number from \"abc\""},  // no page, not a low one
        {R"({"page":-5, "limit":0})", "页码最小值不能低于1"},  // first failure in field order
        {R"({"limit":0})", "每页数量最小值不能低于1"},
        {R"({"limit":101})", "最大值不能大于100"},
        {R"({"limit":"1e9"})", "最大值不能大于100"},  // a number out of range: the bound says more
        {R"({"start_time":"2024-1-32"})", "开始日期格式不正确"},
        {R"({"end_time":"tomorrow"})", "结束日期格式不正确"},
        {R"({"status":4})", "状态可选范围：0~3"},
        {R"({"status":"-1"})", "状态可选范围：0~3"},
    };
    ExpectFailures<ListReq>(cases);

    // An empty end_time passes the date rule that refused "tomorrow": only a value that was given
    // is checked.
    req = rec::Bind<ListReq>(Json::parse(R"({"start_time":"2024-01-01","end_time":"","status":"2"})"));
    EXPECT_EQ(req.range.start_time, "2024-01-01");
    EXPECT_EQ(req.status.status, 2);
}

struct ListRes {
    std::vector<int> list;
    form::PageRes page;
    static constexpr auto fields = std::tuple{rec::Field{"list", &ListRes::list}, rec::Embed{&ListRes::page}};
};

TEST(Bind, PageResEncodesEmbedded) {
    // The second group fills the embedded record in member order: page 2, limit 10, total 12. When
    // encoded, its keys stand beside "list" and not in an object of their own.
    ListRes res{{1, 2}, {2, 10, 12}};
    EXPECT_EQ(rec::ToJson(res).dump(), R"({"list":[1,2],"page":2,"limit":10,"total_count":12})");
}

// Covers the ways a field can treat a missing value: required with its own message, required with
// the built-in one, optional, and a plain member with an initial value.
struct ShopReq {
    int64_t shop_id = 0;
    std::string title;
    std::optional<int> sort;
    std::optional<std::string> note;
    int count = 7;  // no rules, absent keeps this
    static constexpr auto fields = std::tuple{
        rec::Field{"shop_id", &ShopReq::shop_id, "required#店铺ID不能为空"},
        rec::Field{"title", &ShopReq::title, "required"},
        rec::Field{"sort", &ShopReq::sort},
        rec::Field{"note", &ShopReq::note},
        rec::Field{"count", &ShopReq::count},
    };
};

TEST(Bind, RequiredAbsentEmptyAndZero) {
    // For `required`, an absent key, an empty text and null all count as missing, while a zero
    // does not.
    EXPECT_EQ(FailureOf<ShopReq>(R"({"title":"t"})"), "店铺ID不能为空");
    EXPECT_EQ(FailureOf<ShopReq>(R"({"shop_id":"","title":"t"})"), "店铺ID不能为空");
    EXPECT_EQ(FailureOf<ShopReq>(R"({"shop_id":null,"title":"t"})"), "店铺ID不能为空");
    // The rule of `title` has no text after '#', so the built-in message with the field name is
    // used.
    EXPECT_EQ(FailureOf<ShopReq>(R"({"shop_id":1,"title":""})"), "The title field is required");

    auto req = rec::Bind<ShopReq>(Json::parse(R"({"shop_id":0,"title":"t"})"));  // zero is a value
    EXPECT_EQ(req.shop_id, 0);
    EXPECT_FALSE(req.sort.has_value());
    EXPECT_FALSE(req.note.has_value());
    EXPECT_EQ(req.count, 7);

    // An explicit null is not the same as an absent key: `count` becomes 0 here but kept its 7
    // above. For the optional members, 0 and "" are values, so both are engaged.
    req = rec::Bind<ShopReq>(Json::parse(R"({"shop_id":1,"title":"t","sort":0,"note":"","count":null})"));
    ASSERT_TRUE(req.sort.has_value());
    EXPECT_EQ(*req.sort, 0);
    ASSERT_TRUE(req.note.has_value());
    EXPECT_EQ(*req.note, "");
    EXPECT_EQ(req.count, 0);

    // For an optional member null means no value, where the plain `count` was set to zero.
    req = rec::Bind<ShopReq>(Json::parse(R"({"shop_id":1,"title":"t","sort":null})"));
    EXPECT_FALSE(req.sort.has_value());
}

TEST(Bind, NamesMatchIgnoringCaseAndSeparators) {
    // All six spellings reduce to the same letters once case and the separators '_', '-', '.' and
    // space are ignored.
    for (const char* key : {"shop_id", "shopId", "SHOP_ID", "shop-id", "Shop.Id", "shop id"}) {
        Json params = {{key, 5}, {"title", "t"}};
        EXPECT_EQ(rec::Bind<ShopReq>(params).shop_id, 5) << key;
    }
    // The exact key wins over a looser one, wherever it stands.
    auto req = rec::Bind<ShopReq>(Json::parse(R"({"shopId":1,"shop_id":2,"title":"t"})"));
    EXPECT_EQ(req.shop_id, 2);
    // Only case and separators are ignored; the extra "2" makes this another name, so shop_id is
    // missing.
    EXPECT_EQ(FailureOf<ShopReq>(R"({"shopid2":1,"title":"t"})"), "店铺ID不能为空");
}

// One member for each kind of scalar, all without rules except `checked`, so conversion errors and
// rule errors can be compared.
struct NumReq {
    int32_t num = 0;
    int64_t big = 0;
    uint32_t count = 0;
    double price = 0;
    bool flag = false;
    std::string text;
    int checked = 0;
    // Messages after '#' belong to the rules by position: in `checked` the first answers for
    // `integer`, the second for `min:1`.
    static constexpr auto fields = std::tuple{
        rec::Field{"num", &NumReq::num},
        rec::Field{"big", &NumReq::big},
        rec::Field{"count", &NumReq::count},
        rec::Field{"price", &NumReq::price},
        rec::Field{"flag", &NumReq::flag},
        rec::Field{"text", &NumReq::text},
        rec::Field{"checked", &NumReq::checked, "integer|min:1#必须是整数#不能小于1"},
    };
};

TEST(Bind, NumericTextsConvert) {
    // 12.0 fits a whole number because it has no fraction, and the number 15 becomes the text "15"
    // in a string member.
    auto req = rec::Bind<NumReq>(Json::parse(
        R"({"num":"12","big":12.0,"count":"7","price":"1.25","flag":"true","text":15,"checked":"3"})"));
    EXPECT_EQ(req.num, 12);
    EXPECT_EQ(req.big, 12);
    EXPECT_EQ(req.count, 7u);
    EXPECT_DOUBLE_EQ(req.price, 1.25);
    EXPECT_TRUE(req.flag);
    EXPECT_EQ(req.text, "15");
    EXPECT_EQ(req.checked, 3);

    // Without rules text that is no number is refused naming the field (as is a list for a
    // text); with rules the rule answers first.
    EXPECT_EQ(FailureOf<NumReq>(R"({"num":"abc"})"), "num: cannot decode a whole number from \"abc\"");
    EXPECT_EQ(FailureOf<NumReq>(R"({"text":[1,"x"]})"), "text: cannot decode a text from [1,\"x\"]");
    EXPECT_EQ(FailureOf<NumReq>(R"({"checked":"abc"})"), "必须是整数");
    // "0" passes `integer` and is then compared as the number 0, so the message of `min:1`
    // answers.
    EXPECT_EQ(FailureOf<NumReq>(R"({"checked":"0"})"), "不能小于1");
    EXPECT_EQ(FailureOf<NumReq>(R"({"checked":2.5})"), "必须是整数");
}

TEST(Bind, UnconvertibleValuesFailWithTheField) {
    // Refused are lists and objects where one number is expected, values outside the member's type
    // (5000000000 exceeds the int32_t maximum of 2147483647) and negative values for an unsigned
    // member. The message shows the value as JSON, so texts keep their quotes and numbers have
    // none.
    const FailCase cases[] = {
        {R"({"num":[1,2]})", "num: cannot decode a whole number from [1,2]"},
        {R"({"num":{"a":1}})", "num: cannot decode a whole number from {\"a\":1}"},
        {R"({"num":5000000000})", "num: cannot decode a whole number from 5000000000"},
        {R"({"num":"1e30"})", "num: cannot decode a whole number from \"1e30\""},
        {R"({"big":1e300})", "big: cannot decode a whole number from 1e+300"},
        {R"({"big":"99999999999999999999"})",
         "big: cannot decode a whole number from \"99999999999999999999\""},
        {R"({"count":-1})", "count: cannot decode a whole number from -1"},
        {R"({"count":"-1"})", "count: cannot decode a whole number from \"-1\""},
    };
    ExpectFailures<NumReq>(cases);

    // Bytes that are not UTF-8 never break the message.
    Json params = {{"num", Json::array({std::string("\xff\xfe")})}};
    std::string msg = BindFailure([&] { rec::Bind<NumReq>(params); });
    // rfind with position 0 tests for a prefix. Only the start is compared, so the test does not
    // fix how the invalid bytes are shown.
    EXPECT_EQ(msg.rfind("num: cannot decode a whole number from [\"", 0), 0u) << msg;
    // A long value is cut in the message.
    params = {{"num", Json::array({std::string(500, 'x')})}};
    msg = BindFailure([&] { rec::Bind<NumReq>(params); });
    // The value alone has 500 characters, so a message under 120 must have been shortened.
    EXPECT_LT(msg.size(), 120u);

    EXPECT_EQ(BindFailure([] { rec::Bind<NumReq>(Json::array()); }),
              "the request parameters must be an object");
    // A null document counts as a request without parameters, while the list above is refused.
    EXPECT_NO_THROW(rec::Bind<NumReq>(Json()));
}

// A value of the wrong type is refused as such before a rule that does not judge types: "x" is
// no page below 1. The failure names the path, what the field takes and the value.
struct PagedReq {
    int page = 1;
    std::vector<int64_t> ids;
    static constexpr auto fields = std::tuple{
        rec::Field{"page", &PagedReq::page, "min:1#页码最小值不能低于1"},
        rec::Field{"ids", &PagedReq::ids, "required#ids不能为空"},
    };
};

// Looks at one failure in three ways: the whole message, its separate parts on the exception, and
// the error list of Validate. In the last row the path is "ids" without an index although the
// second element is at fault; elements that are records do get an index, as in "shopping_list[0]".
TEST(Bind, AWrongTypeIsSaidBeforeTheRules) {
    struct Case {
        const char* params;
        const char* message;
        const char* path;
        const char* expected;
        const char* value;
    } cases[] = {
        {R"({"page":"x","ids":[1]})", "page: cannot decode a whole number from \"x\"", "page", "a whole number",
         "\"x\""},
        {R"({"page":true,"ids":[1]})", "page: cannot decode a whole number from true", "page", "a whole number",
         "true"},
        {R"({"page":1,"ids":[1,"a"]})", "ids: cannot decode a whole number from \"a\"", "ids", "a whole number",
         "\"a\""},
    };
    for (const auto& c : cases) {
        try {
            rec::Bind<PagedReq>(Json::parse(c.params));
            // Reached only when Bind accepts the parameters, which would otherwise pass unnoticed.
            ADD_FAILURE() << c.params;
        } catch (const rec::BindError& e) {
            EXPECT_EQ(std::string(e.what()), c.message) << c.params;
            EXPECT_TRUE(e.WrongType());
            EXPECT_EQ(e.Path(), c.path);
            EXPECT_EQ(e.Expected(), c.expected);
            EXPECT_EQ(e.Value(), c.value);
        }
        auto all = rec::Validate<PagedReq>(Json::parse(c.params));
        // Exactly one error: once the type is wrong, `min:1` is not reported for the same field as
        // well.
        ASSERT_EQ(all.size(), 1u) << c.params;
        EXPECT_EQ(all[0].message, c.message);
    }
    // A value of the right type still meets the rule.
    EXPECT_EQ(FailureOf<PagedReq>(R"({"page":"0","ids":[1]})"), "页码最小值不能低于1");
    // An exception made from a plain message does not count as a wrong type.
    EXPECT_FALSE(rec::BindError("x").WrongType());
}

// Three number types with different ranges: 1e39 fits a double but exceeds the float maximum of
// about 3.4e38.
struct RangeReq {
    double price = 0;
    float weight = 0;
    int64_t big = 0;
    static constexpr auto fields = std::tuple{
        rec::Field{"price", &RangeReq::price},
        rec::Field{"weight", &RangeReq::weight},
        rec::Field{"big", &RangeReq::big},
    };
};

TEST(Bind, NonFiniteOutOfRangeAndBelowRangeNumbersAreRefused) {
    // -9223372036854775809 is one below the int64_t minimum. As a JSON number it is held as a
    // double, so the message shows the rounded -9.223372036854776e+18; as text it keeps its
    // digits.
    const FailCase cases[] = {
        {R"({"price":"nan"})", "price: cannot decode a finite number within range from \"nan\""},
        {R"({"price":"inf"})", "price: cannot decode a finite number within range from \"inf\""},
        {R"({"price":"-Infinity"})", "price: cannot decode a finite number within range from \"-Infinity\""},
        {R"({"price":"1e400"})", "price: cannot decode a finite number within range from \"1e400\""},
        {R"({"weight":1e39})", "weight: cannot decode a finite number within range from 1e+39"},
        {R"({"weight":"-1e39"})", "weight: cannot decode a finite number within range from \"-1e39\""},
        {R"({"big":-9223372036854775809})",
         "big: cannot decode a whole number from -9.223372036854776e+18"},
        {R"({"big":"-9223372036854775809"})",
         "big: cannot decode a whole number from \"-9223372036854775809\""},
        {R"({"big":"-1e400"})", "big: cannot decode a whole number from \"-1e400\""},
    };
    ExpectFailures<RangeReq>(cases);

    // Too small is not refused like too large: "1e-400" becomes 0, where "1e400" failed. The other
    // two values lie just inside the limits of float and int64_t.
    auto req = rec::Bind<RangeReq>(Json::parse(R"({"price":"1e-400","weight":3.4e38,"big":"-9223372036854775808"})"));
    EXPECT_EQ(req.price, 0);
    EXPECT_FLOAT_EQ(req.weight, 3.4e38f);
    EXPECT_EQ(req.big, INT64_MIN);
}

// The bound has to hold for lists of plain values and for lists of records, so there is one of
// each.
struct BoundedReq {
    std::vector<std::string> tags;
    std::vector<NumReq> items;
    static constexpr auto fields = std::tuple{
        rec::Field{"tags", &BoundedReq::tags},
        rec::Field{"items", &BoundedReq::items},
    };
};

TEST(Bind, ListsLongerThanTheBoundAreRefusedWithTheField) {
    // The option is the greatest list length accepted: three elements bind and a fourth is
    // refused.
    rec::BindOptions three{3};
    auto fails = [&](const char* params) {
        return BindFailure([&] { rec::Bind<BoundedReq>(Json::parse(params), three); });
    };
    EXPECT_EQ(fails(R"({"tags":["a","b","c","d"]})"), "tags: a list of more than 3 elements");
    EXPECT_EQ(fails(R"({"items":[{},{},{},{}]})"), "items: a list of more than 3 elements");
    // Empty objects are valid elements, because NumReq has no required field and the rules of
    // `checked` are not applied to an absent value.
    auto req = rec::Bind<BoundedReq>(Json::parse(R"({"tags":["a","b","c"],"items":[{},{},{}]})"), three);
    EXPECT_EQ(req.tags.size(), 3u);
    EXPECT_EQ(req.items.size(), 3u);
    EXPECT_EQ(rec::Validate<BoundedReq>(Json::parse(R"({"items":[{},{},{},{}]})"), three).size(), 1u);
}

// `bail` ends the checks of a field at its first failure, so a missing `num` gives only the
// required message and not the minimum one too.
struct Line {
    std::string sku_id;
    int num = 0;
    std::string note;
    static constexpr auto fields = std::tuple{
        rec::Field{"sku_id", &Line::sku_id, "bail|required|min-length:1"},
        rec::Field{"num", &Line::num, "bail|required|min:1#数量必填#数量至少为1"},
        rec::Field{"note", &Line::note}.Default("none"),
    };
};

struct Address {
    std::string city;
    static constexpr auto fields = std::tuple{rec::Field{"city", &Address::city, "required#城市必填"}};
};

// Holds the same nested record twice, once optional and once plain, to show that in both forms the
// rules of Address apply only if the request carries the object.
struct OrderReq {
    std::string preview_serial_id;
    bool pick_up_order = false;
    std::string address_id;
    std::vector<Line> shopping_list;
    std::optional<Address> address;
    Address billing;
    static constexpr auto fields = std::tuple{
        rec::Field{"preview_serial_id", &OrderReq::preview_serial_id, "bail|required|min-length:1"},
        rec::Field{"pick_up_order", &OrderReq::pick_up_order},
        rec::Field{"address_id", &OrderReq::address_id,
                   "bail|required-if:pick_up_order,false|min:1#地址必填#地址无效"},
        rec::Field{"shopping_list", &OrderReq::shopping_list, "required#购物清单不能为空"},
        rec::Field{"address", &OrderReq::address},
        rec::Field{"billing", &OrderReq::billing},
    };
};

TEST(Bind, NestedListElementsKeepTheirOwnRules) {
    // The second line item spells its key "skuId" and sends `num` as text: name matching and
    // conversion work inside list elements as they do at the top.
    auto req = rec::Bind<OrderReq>(Json::parse(R"({
        "preview_serial_id":"p1","address_id":"9",
        "shopping_list":[{"sku_id":"1","num":2},{"skuId":"2","num":"3","note":"gift"}],
        "address":{"city":"Paris"}})"));
    ASSERT_EQ(req.shopping_list.size(), 2u);
    EXPECT_EQ(req.shopping_list[0].num, 2);
    EXPECT_EQ(req.shopping_list[0].note, "none");  // element defaults
    EXPECT_EQ(req.shopping_list[1].sku_id, "2");
    EXPECT_EQ(req.shopping_list[1].num, 3);
    EXPECT_EQ(req.shopping_list[1].note, "gift");
    ASSERT_TRUE(req.address.has_value());
    EXPECT_EQ(req.address->city, "Paris");
    EXPECT_EQ(req.billing.city, "");  // absent nested record: its rules do not apply

    // Rule messages come without a path, while a wrong type names it, with the index for an
    // element that is no object. An empty "address" object is present, so its required city is
    // missed; leaving the key out would have been accepted.
    const FailCase cases[] = {
        {R"({"preview_serial_id":"p","address_id":"1","shopping_list":[{"sku_id":"1","num":1},{"sku_id":"2","num":0}]})",
         "数量至少为1"},
        {R"({"preview_serial_id":"p","address_id":"1","shopping_list":[{"sku_id":"1"}]})", "数量必填"},
        {R"({"preview_serial_id":"p","address_id":"1","shopping_list":[{"num":1}]})",
         "The sku_id field is required"},
        {R"({"preview_serial_id":"p","address_id":"1","shopping_list":[]})", "购物清单不能为空"},
        {R"({"preview_serial_id":"p","address_id":"1","shopping_list":[5]})",
         "shopping_list[0]: cannot decode an object from 5"},
        {R"({"preview_serial_id":"p","address_id":"1","shopping_list":"x"})",
         "shopping_list: cannot decode a list from \"x\""},
        {R"({"preview_serial_id":"p","address_id":"1","shopping_list":[{"sku_id":"1","num":1}],"address":{}})",
         "城市必填"},
        {R"({"preview_serial_id":"p","address_id":"1","shopping_list":[{"sku_id":"1","num":1}],"billing":{"city":""}})",
         "城市必填"},
        {R"({"preview_serial_id":"p","address_id":"1","shopping_list":[{"sku_id":"1","num":1}],"address":[1]})",
         "address: cannot decode an object from [1]"},
    };
    ExpectFailures<OrderReq>(cases);

    // A single object binds as a one-element list.
    req = rec::Bind<OrderReq>(
        Json::parse(R"({"preview_serial_id":"p","address_id":"1","shopping_list":{"sku_id":"1","num":1}})"));
    // The object is wrapped, not refused, but a plain text such as "x" in the table above is not
    // turned into a list.
    EXPECT_EQ(req.shopping_list.size(), 1u);
}

TEST(Bind, RequiredIfComparesByTheOtherFieldsType) {
    const char* list = R"("shopping_list":[{"sku_id":"1","num":1}])";
    // Builds a request whose other required fields are valid, so only address_id can fail. `rest`
    // has to begin with a comma, or be empty.
    auto with = [&](const char* rest) {
        return std::string("{\"preview_serial_id\":\"p\",") + list + rest + "}";
    };
    EXPECT_EQ(FailureOf<OrderReq>(with("").c_str()), "地址必填");  // absent flag reads as false
    EXPECT_EQ(FailureOf<OrderReq>(with(R"(,"pick_up_order":false)").c_str()), "地址必填");
    // The flag is compared as a bool, not as text: "0" equals the rule's `false`, and "1" below
    // counts as true.
    EXPECT_EQ(FailureOf<OrderReq>(with(R"(,"pick_up_order":"0")").c_str()), "地址必填");
    EXPECT_EQ(FailureOf<OrderReq>(with(R"(,"pick_up_order":true)").c_str()), "");
    EXPECT_EQ(FailureOf<OrderReq>(with(R"(,"pick_up_order":"1")").c_str()), "");
    // With the flag true the address may be left out, but one that is given still meets `min:1`.
    // It is judged as the number 0, since the length of "0" would satisfy the rule.
    EXPECT_EQ(FailureOf<OrderReq>(with(R"(,"pick_up_order":true,"address_id":"0")").c_str()), "地址无效");
}

// Both fields have the same two rules and differ only in `bail`.
struct TwoReq {
    std::string a;
    std::string b;
    static constexpr auto fields = std::tuple{
        rec::Field{"a", &TwoReq::a, "integer|min:5#a-int#a-min"},
        rec::Field{"b", &TwoReq::b, "bail|integer|min:5#b-int#b-min"},
    };
};

TEST(Validate, CollectsEveryFailureAndBailLimitsAField) {
    auto errors = rec::Validate<TwoReq>(Json::parse(R"({"a":"x","b":"x"})"));
    // "x" breaks both rules of `a`, giving two errors, while `bail` stops `b` after the first: 2 +
    // 1 = 3.
    ASSERT_EQ(errors.size(), 3u);
    EXPECT_EQ(errors[0].message, "a-int");
    EXPECT_EQ(errors[1].message, "a-min");
    EXPECT_EQ(errors[2].message, "b-int");
    EXPECT_EQ(errors[2].field, "b");
    EXPECT_EQ(errors[2].rule, "integer");
    // Binding answers the first.
    EXPECT_EQ(FailureOf<TwoReq>(R"({"a":"x","b":"x"})"), "a-int");

    auto nested = rec::Validate<OrderReq>(Json::parse(
        R"({"preview_serial_id":"","shopping_list":[{"sku_id":"1","num":1},{"sku_id":"","num":0}]})"));
    // One error each for the empty serial, the missing address (an absent flag reads as false),
    // and the empty sku_id and zero num of the second item. `bail` limits only its own field, so
    // the later ones are still checked, and the first item is valid and adds nothing.
    ASSERT_EQ(nested.size(), 4u);
    EXPECT_EQ(nested[0].field, "preview_serial_id");
    EXPECT_EQ(nested[1].field, "address_id");
    EXPECT_EQ(nested[2].field, "shopping_list[1].sku_id");
    EXPECT_EQ(nested[3].field, "shopping_list[1].num");
    EXPECT_TRUE(
        rec::Validate<OrderReq>(
            Json::parse(
                R"({"preview_serial_id":"p","address_id":"1","shopping_list":[{"sku_id":"1","num":1}]})"))
            .empty());
}

struct EditReq {
    int64_t id = 0;
    std::string title;
    form::PageReq page;
    // Filled by the binder, which finds it through the `presence` pointer below; it is not listed
    // in `fields`, so no parameter can set it.
    rec::Presence present;
    static constexpr auto presence = &EditReq::present;
    static constexpr auto fields = std::tuple{
        rec::Field{"id", &EditReq::id, "required"},
        rec::Field{"title", &EditReq::title},
        rec::Embed{&EditReq::page},
    };
};

TEST(Bind, PresenceTellsWhichFieldsTheRequestCarried) {
    // "Title" is recorded under the declared name "title", and a null still counts as carried.
    auto req = rec::Bind<EditReq>(Json::parse(R"({"id":1,"Title":null})"));
    EXPECT_TRUE(req.present.Has("id"));
    EXPECT_TRUE(req.present.Has("title"));
    EXPECT_FALSE(req.present.Has("page"));  // a default does not make it present
    EXPECT_EQ(req.page.page, 1);
    req = rec::Bind<EditReq>(Json::parse(R"({"id":1,"limit":5})"));
    EXPECT_FALSE(req.present.Has("title"));
    EXPECT_TRUE(req.present.Has("limit"));
    // Counts id and limit: an embedded field is recorded under its own name, not under that of the
    // record around it.
    EXPECT_EQ(req.present.Fields().size(), 2u);
}

struct NoFieldsReq {
    static constexpr auto fields = std::tuple<>{};
};

TEST(Bind, RecordWithoutFieldsTakesAnything) {
    // Keys that match no field are ignored whatever they hold, so nested values do no harm here.
    EXPECT_NO_THROW(rec::Bind<NoFieldsReq>(Json::parse(R"({"x":[1,{"y":null}]})")));
    EXPECT_TRUE(rec::Validate<NoFieldsReq>(Json::object()).empty());
}

// The record contains a list of itself, so nothing in its type limits how deep a request can go.
struct Node {
    int id = 0;
    std::vector<Node> children;
    static constexpr auto fields = std::tuple{
        rec::Field{"id", &Node::id, "min:1"},
        rec::Field{"children", &Node::children},
    };
};

TEST(Bind, SelfNestingRecordsStopAtADepth) {
    Json deep = {{"id", 1}};
    // Each round wraps the tree so far in a new parent, which makes 201 levels. The test fixes
    // only that this depth is refused and that the three levels below still bind.
    for (int i = 0; i < 200; ++i) deep = {{"id", 1}, {"children", Json::array({deep})}};
    EXPECT_EQ(BindFailure([&] { rec::Bind<Node>(deep); }), "the request is nested too deeply");

    auto tree = rec::Bind<Node>(Json::parse(R"({"id":1,"children":[{"id":2,"children":[{"id":3}]}]})"));
    ASSERT_EQ(tree.children.size(), 1u);
    EXPECT_EQ(tree.children[0].children[0].id, 3);
    // The rules hold at every level: the child's id 0 fails `min:1`, and the built-in message
    // names the field and the bound.
    EXPECT_EQ(FailureOf<Node>(R"({"id":1,"children":[{"id":0}]})"), "The id field must be at least 1");
}

}  // namespace
}  // namespace record_bind_test
