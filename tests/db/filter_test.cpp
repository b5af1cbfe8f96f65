// The order filter field types over the metadata of mall_order.
#include <gtest/gtest.h>

#include "db/filter.h"

namespace db_filter_test {
namespace {

using db::Kind;

// Holds the six filterable columns plus id and payment, which are there to be refused.
constexpr db::ColumnMeta kOrderColumns[] = {
    {"id", Kind::Int, false, true, true}, {"order_id", Kind::String}, {"status", Kind::String},
    {"pay_way_id", Kind::Int},           {"shop_id", Kind::Int},     {"member_id", Kind::Int},
    {"create_time", Kind::DateTime},     {"payment", Kind::Decimal},
};
constexpr db::TableMeta kMallOrder{"mall_order", "default", kOrderColumns, "id"};

TEST(OrderFilterFields, TypesRefusalsAndValues) {
    const db::FilterFields f = db::OrderFilterFields(kMallOrder);
    // Eight columns less id and payment leave six.
    EXPECT_EQ(f.Entries().size(), 6u);
    EXPECT_EQ(db::FilterFields::TypeName(*f.TypeOf("shop_id")), "integer");
    // A DateTime column is filtered by its text, so its type name is "string", not one of its own.
    EXPECT_EQ(db::FilterFields::TypeName(*f.TypeOf("create_time")), "string");

    struct Case {
        const char* column;
        const char* text;
        // Left empty when Parse has to accept the text; the value is compared only then.
        std::optional<db::FilterRefused::Reason> refused;
        db::Value value;
    };
    // An integer must take up the whole text and fit its type: "12x", "1.5", the empty text and a
    // number of twenty nines are all refused. Text columns take anything unchanged, quotes
    // included.
    const Case cases[] = {
        {"payment", "10", db::FilterRefused::Reason::NotFilterable, {}},
        {"id", "1", db::FilterRefused::Reason::NotFilterable, {}},
        {"shop_id", "abc", db::FilterRefused::Reason::NotInteger, {}},
        {"shop_id", "12x", db::FilterRefused::Reason::NotInteger, {}},
        {"shop_id", "1.5", db::FilterRefused::Reason::NotInteger, {}},
        {"shop_id", "", db::FilterRefused::Reason::NotInteger, {}},
        {"shop_id", "99999999999999999999", db::FilterRefused::Reason::NotInteger, {}},
        {"shop_id", "42", std::nullopt, db::Value(42)},
        {"member_id", "-7", std::nullopt, db::Value(-7)},
        {"order_id", "2024' OR 1=1", std::nullopt, db::Value("2024' OR 1=1")},
        {"status", "ORDER_WAIT_SHIP", std::nullopt, db::Value("ORDER_WAIT_SHIP")},
    };
    for (const auto& c : cases) {
        try {
            db::Value v = f.Parse(c.column, c.text);
            // Reached only if Parse accepted the text, so a case that expects a refusal fails
            // here.
            EXPECT_FALSE(c.refused) << c.column << "=" << c.text;
            EXPECT_EQ(v, c.value) << c.column;
        } catch (const db::FilterRefused& e) {
            // Has to stop the test, because the next line dereferences the optional.
            ASSERT_TRUE(c.refused) << c.column << "=" << c.text;
            EXPECT_EQ(e.Why(), *c.refused) << c.column;
        }
    }
    try {
        f.Parse("payment", "1");
    } catch (const db::FilterRefused& e) {
        EXPECT_STREQ(e.what(), "payment字段不可作为查询条件");
    }
    // By default the message names the refused text, here "abc". With NameInText::Field, as
    // further down, it names the column instead.
    try {
        f.Parse("shop_id", "abc");
    } catch (const db::FilterRefused& e) {
        EXPECT_STREQ(e.what(), "abc字段条件值须为整数");
    }
    try {
        f.Parse("member_id", "12a", db::NameInText::Field);
        ADD_FAILURE() << "12a passed as an integer";
    } catch (const db::FilterRefused& e) {
        EXPECT_STREQ(e.what(), "member_id字段条件值须为整数");
    }
}

// With only order_id in the metadata the other filter columns are missing, so building the fields
// fails at once, before any query is parsed.
TEST(OrderFilterFields, ColumnsMustExistInTheTable) {
    static constexpr db::ColumnMeta cols[] = {{"order_id", Kind::String}};
    static constexpr db::TableMeta partial{"mall_order", "default", cols};
    EXPECT_THROW(db::OrderFilterFields(partial), std::logic_error);
}

}  // namespace
}  // namespace db_filter_test
