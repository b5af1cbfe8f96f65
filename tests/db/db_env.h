// Test tables of the data-layer tests, their hand-written metadata and records, and the one
// scratch database of this test binary (configured as group "default").
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>

#include "app/model/context.h"
#include "db/dao.h"
#include "db/database.h"
#include "tests/support/env.h"
#include "utility/datetime.h"
#include "utility/record/record.h"

namespace dbtest {

using db::Kind;

// Must be kept in step with the CREATE TABLE of t_item in db_env.cpp. In these column lists the
// first flag stands on the columns that may be NULL, the second on the primary key and the third
// on a key the database numbers itself.
inline constexpr db::ColumnMeta kItemColumns[] = {
    {"id", Kind::Int, false, true, true},
    {"shop_id", Kind::Int},
    {"name", Kind::String},
    {"price", Kind::Decimal},
    {"qty", Kind::Int},
    {"note", Kind::String, true},
    {"money", Kind::Decimal},
    {"big", Kind::UInt},
    {"ratio", Kind::Double},
    {"flag", Kind::Int},
    {"image_url1", Kind::String},
    {"created_at", Kind::DateTime, true},
    {"updated_at", Kind::DateTime, true},
};
// After the columns come the primary key and the columns for the creation and update times.
inline constexpr db::TableMeta kItem{"t_item", "default", kItemColumns, "id", "created_at", "updated_at"};

inline constexpr db::ColumnMeta kTagColumns[] = {
    {"tag_id", Kind::Int, false, true, true},
    {"item_id", Kind::Int},
    {"label", Kind::String},
    {"create_at", Kind::DateTime, true},
    {"update_at", Kind::DateTime, true},
};
// The time columns are named create_at and update_at here, unlike in t_item, so code that uses
// them has to take the names from the metadata.
inline constexpr db::TableMeta kTag{"t_tag", "default", kTagColumns, "tag_id", "create_at", "update_at"};

inline constexpr db::ColumnMeta kLogColumns[] = {
    {"id", Kind::Int, false, true, true},
    {"worker", Kind::Int},
    {"seq", Kind::Int},
};
// t_log has no time columns, so the last two names are left out.
inline constexpr db::TableMeta kLog{"t_log", "default", kLogColumns, "id"};

// Without the third flag: t_counter has no AUTO_INCREMENT, so an insert has to bring its own id.
inline constexpr db::ColumnMeta kCounterColumns[] = {
    {"id", Kind::Int, false, true},
    {"n", Kind::Int},
};
inline constexpr db::TableMeta kCounter{"t_counter", "default", kCounterColumns, "id"};

// A row record of t_item.
struct Item {
    int64_t Id = 0;
    int64_t ShopId = 0;
    std::string Name;
    double Price = 0;
    int Qty = 0;
    // Optional because the column may be NULL, which differs from an empty text. The two times
    // below are optional for the same reason.
    std::optional<std::string> Note;
    double Money = 0;
    // Unsigned like its column, which can hold values above the largest int64_t.
    uint64_t Big = 0;
    double Ratio = 0;
    bool Flag = false;
    std::string ImageUrl1;
    std::optional<utility::DateTime> CreatedAt;
    std::optional<utility::DateTime> UpdatedAt;
    // Ties each name to its member. A new column needs an entry here and in DoItem as well as in
    // kItemColumns and the CREATE TABLE.
    static constexpr auto fields = std::tuple{
        rec::Field{"id", &Item::Id},
        rec::Field{"shop_id", &Item::ShopId},
        rec::Field{"name", &Item::Name},
        rec::Field{"price", &Item::Price},
        rec::Field{"qty", &Item::Qty},
        rec::Field{"note", &Item::Note},
        rec::Field{"money", &Item::Money},
        rec::Field{"big", &Item::Big},
        rec::Field{"ratio", &Item::Ratio},
        rec::Field{"flag", &Item::Flag},
        rec::Field{"image_url_1", &Item::ImageUrl1},  // JSON name differs from the column
        rec::Field{"created_at", &Item::CreatedAt},
        rec::Field{"updated_at", &Item::UpdatedAt},
    };
};

// The query record of t_item: only set fields take part.
struct DoItem {
    // Sets just the two columns of the unique key uk_shop_name, so inserting the same shop and
    // name twice fails as a duplicate. Everything else stays unset until the caller fills it in.
    static DoItem Of(int64_t shop, std::string name) {
        DoItem d;
        d.ShopId = shop;
        d.Name = std::move(name);
        return d;
    }

    // Since the members are optional, a field set to 0, false or an empty text still counts as set
    // and differs from one never touched.
    std::optional<int64_t> Id;
    std::optional<int64_t> ShopId;
    std::optional<std::string> Name;
    std::optional<double> Price;
    std::optional<int> Qty;
    std::optional<std::string> Note;
    std::optional<double> Money;
    std::optional<uint64_t> Big;
    std::optional<double> Ratio;
    std::optional<bool> Flag;
    std::optional<std::string> ImageUrl1;
    std::optional<utility::DateTime> CreatedAt;
    std::optional<utility::DateTime> UpdatedAt;
    static constexpr auto fields = std::tuple{
        rec::Field{"id", &DoItem::Id},
        rec::Field{"shop_id", &DoItem::ShopId},
        rec::Field{"name", &DoItem::Name},
        rec::Field{"price", &DoItem::Price},
        rec::Field{"qty", &DoItem::Qty},
        rec::Field{"note", &DoItem::Note},
        rec::Field{"money", &DoItem::Money},
        rec::Field{"big", &DoItem::Big},
        rec::Field{"ratio", &DoItem::Ratio},
        rec::Field{"flag", &DoItem::Flag},
        rec::Field{"image_url_1", &DoItem::ImageUrl1},
        rec::Field{"created_at", &DoItem::CreatedAt},
        rec::Field{"updated_at", &DoItem::UpdatedAt},
    };
};

// Serves for reading and for inserting. Tests fill it by position, as in Tag{0, ids[0], "red", {},
// {}}, so the order of the members matters; a TagId of 0 lets the database number the row.
struct Tag {
    int64_t TagId = 0;
    int64_t ItemId = 0;
    std::string Label;
    std::optional<utility::DateTime> CreateAt;
    std::optional<utility::DateTime> UpdateAt;
    static constexpr auto fields = std::tuple{
        rec::Field{"tag_id", &Tag::TagId},
        rec::Field{"item_id", &Tag::ItemId},
        rec::Field{"label", &Tag::Label},
        rec::Field{"create_at", &Tag::CreateAt},
        rec::Field{"update_at", &Tag::UpdateAt},
    };
};

struct LogRow {
    int64_t Id = 0;
    int Worker = 0;
    int Seq = 0;
    static constexpr auto fields = std::tuple{
        rec::Field{"id", &LogRow::Id},
        rec::Field{"worker", &LogRow::Worker},
        rec::Field{"seq", &LogRow::Seq},
    };
};

// Table accessors as the generated ones will look.
inline const db::Dao Items{kItem};
// Being inline, each accessor is one object shared by all test files that include this header.
inline const db::Dao Tags{kTag};
inline const db::Dao Logs{kLog};
inline const db::Dao Counters{kCounter};

// The scratch database (made once per binary), with the test tables emptied.
const testsupport::ScratchDb& Fresh();

}  // namespace dbtest
