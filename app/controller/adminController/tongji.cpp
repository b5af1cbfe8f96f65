#include "app/controller/adminController/tongji.h"

#include <algorithm>
#include <exception>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "app/controller/adminController/base.h"
#include "app/dao/mall_goods.h"
#include "app/dao/mall_members.h"
#include "app/dao/mall_shop_member.h"
#include "app/dao/mall_tongji_day.h"
#include "app/dao/mall_tongji_member.h"
#include "app/service/redisservice/redisservice.h"
#include "db/database.h"
#include "utility/cfgutil/cfgutil.h"
#include "utility/logger.h"
#include "utility/record/record_json.h"

namespace adminController {
namespace {

constexpr const auto& G = dao::internal::MallGoodsDao::columns;

constexpr int64_t kDay = 86400;

// The first day of now's month, "YYYY-MM-01".
std::string MonthStart(utility::DateTime now) { return now.FormatDate().substr(0, 8) + "01"; }

// Today and the days before it, `days` in all, each with 0 unless present.
template <class V>
void FillDays(std::map<std::string, V>& list, utility::DateTime now, int days) {
    for (int i = 0; i < days; ++i) list.try_emplace(utility::DateTime{now.unix - i * kDay}.FormatDate(), V{});
}

// The states of the figures, as SQL lists.
#define TONGJI_PAID "('ORDER_WAIT_SHIP','ORDER_WAIT_RECEIPT','ORDER_WAIT_RATE','ORDER_PAID','ORDER_COMPLETED')"
#define TONGJI_UNPAID "('ORDER_WAIT_PAYMENT','ORDER_CLOSED')"

std::string DayOf(int64_t unix) { return utility::DateTime{unix}.FormatDate(); }

// The day before which orders are kept at `now`: yesterday. Yesterday and today are always read
// from the orders, so that a clock of the database a little behind this one's still notes the
// changes of every day kept.
std::string KeptUpTo(utility::DateTime now) { return DayOf(now.unix - kDay); }

// The figures of days as mall_tongji_day holds them, counted from the shop's orders.
#define TONGJI_DAY_FIGURES                                                                                      \
    "SELECT DATE_FORMAT(`create_time`, '%Y-%m-%d') AS `day`, COUNT(*), SUM(`status` IN " TONGJI_PAID "),"        \
    " SUM(`status` IN " TONGJI_UNPAID "), SUM(`status` = 'ORDER_WAIT_PAYMENT'), SUM(`status` = 'ORDER_WAIT_SHIP'),"  \
    " SUM(`status` = 'ORDER_WAIT_RECEIPT'), SUM(`status` = 'ORDER_REFUNDED'), SUM(`payment`),"                 \
    " COALESCE(SUM(CASE WHEN `status` IN " TONGJI_PAID " THEN `payment` END), 0)"                                \
    " FROM `mall_order` FORCE INDEX (`idx_shop_id_create_time_status_payment`) WHERE `shop_id` = ? AND "

// Stores the day rows of a reading of TONGJI_DAY_FIGURES, over those kept before.
void StoreDays(model::Context& ctx, int64_t shopId, const db::Result& r) {
    static const char* const columns[] = {"day",       "orders",       "paid_orders", "unpaid_orders",
                                          "wait_pay",  "wait_ship",    "wait_receipt", "refunded",
                                          "payment",   "paid_payment"};
    std::vector<db::Data> rows;
    for (size_t i = 0; i < r.Rows(); ++i) {
        db::Data row{{"shop_id", shopId}};
        for (size_t c = 0; c < 10; ++c) row.Set(columns[c], db::detail::CellText(r.At(i, c)));
        rows.push_back(std::move(row));
        if (rows.size() == 500 || i + 1 == r.Rows()) {
            dao::MallTongjiDay.Ctx(ctx).Upsert(rows);
            rows.clear();
        }
    }
}

// Stores member sums (member_id, sum), over those kept before.
void StoreMembers(model::Context& ctx, int64_t shopId, const db::Result& r) {
    std::vector<db::Data> rows;
    for (size_t i = 0; i < r.Rows(); ++i) {
        rows.push_back(db::Data{{"shop_id", shopId},
                                {"member_id", db::detail::CellInt(r.At(i, 0), "member_id")},
                                {"total", db::detail::CellText(r.At(i, 1))}});
        if (rows.size() == 1000 || i + 1 == r.Rows()) {
            dao::MallTongjiMember.Ctx(ctx).Upsert(rows);
            rows.clear();
        }
    }
}

// The customers' sums of payments of their orders in the shop created before a day: the sums of
// all their orders, read from the (shop, customer, payment) index alone, less those of their
// orders of that day or later or without a time (yesterday's and today's, few), so that no order
// row is read. Customers without an order before the day are left out. The two sums are read
// as two grouped reads of their own index and added up, with no join: a join of the customers
// to the later orders can be planned as a read of the later orders per customer, over the
// customer's whole index range again (three times the shop's orders, 7 to 15 s for 800,000).
// INNER and OUTER pick the customers, in the later orders and in all of them; the values: the
// shop, the day, INNER's, the shop, OUTER's.
#define TONGJI_SUMS_BEFORE(INNER, OUTER)                                                                     \
    "SELECT u.`member_id`, SUM(u.`s`) FROM ("                                                              \
    "SELECT `member_id`, -SUM(`payment`) AS `s`, -COUNT(*) AS `n` FROM `mall_order`"                       \
    " FORCE INDEX (`idx_shop_id_create_time_status_payment`) WHERE `shop_id` = ?"                          \
    " AND (`create_time` >= ? OR `create_time` IS NULL)" INNER " GROUP BY `member_id`"                     \
    " UNION ALL SELECT o.`member_id`, SUM(o.`payment`), COUNT(*) FROM `mall_order` o"                      \
    " FORCE INDEX (`idx_shop_id_member_id_payment`) WHERE o.`shop_id` = ?" OUTER " GROUP BY o.`member_id`"  \
    ") u GROUP BY u.`member_id` HAVING SUM(u.`n`) > 0"

// A money sum of the database as whole cents, for exact comparisons.
int64_t Cents(const std::string& text) {
    const bool negative = !text.empty() && text[0] == '-';
    int64_t whole = 0, cents = 0;
    size_t i = negative ? 1 : 0;
    for (; i < text.size() && text[i] != '.'; ++i) whole = whole * 10 + (text[i] - '0');
    int digits = 0;
    for (++i; i < text.size() && digits < 2; ++i, ++digits) cents = cents * 10 + (text[i] - '0');
    for (; digits < 2; ++digits) cents *= 10;
    const int64_t v = whole * 100 + cents;
    return negative ? -v : v;
}

// The first `limit` rows by a value descending, then an id ascending, read along an index
// (value, id) of the rows in question: edge(n) reads the value of the n-th row (from 0) or
// nothing, above(v) the rows of higher values in that order, at(v) the first `limit` rows of
// value v by id. The rows, in that order.
template <class Edge, class Above, class At>
std::vector<std::vector<db::Cell>> TopOf(int64_t limit, Edge&& edge, Above&& above, At&& at) {
    std::vector<std::vector<db::Cell>> out;
    auto take = [&](const db::Result& r) {
        for (size_t i = 0; i < r.Rows() && static_cast<int64_t>(out.size()) < limit; ++i) {
            std::vector<db::Cell> row;
            for (size_t c = 0; c < r.columns.size(); ++c) row.push_back(r.At(i, c));
            out.push_back(std::move(row));
        }
    };
    db::Result last = edge(limit - 1);
    if (!last.Rows()) {
        take(above(db::Value{}));
        return out;
    }
    const db::Value value = db::detail::CellText(last.At(0, 0));
    take(above(value));
    take(at(value));
    return out;
}

// Reads of the figures that show nothing rather than fail.
template <class F>
void Quietly(const char* what, F&& f) {
    try {
        f();
    } catch (const std::exception& e) {
        utility::Error(std::string("tongji ") + what + ": " + e.what());
    }
}

}  // namespace

int64_t tongji::KeptSeconds() {
    return std::max<int64_t>(0, cfgutil::GetInt("tongji.cacheSeconds", kDefaultKeptSeconds));
}

template <class Res, class F>
Res tongji::Kept(std::string_view figures, int64_t shopId, utility::DateTime now, F&& compute) {
    const int64_t life = KeptSeconds();
    if (life <= 0) return compute();
    const std::string key = "tongji_" + std::string(figures) + "_" + std::to_string(shopId);
    try {
        if (auto text = redisservice::RedisService().Get(key)) {
            auto kept = rec::Json::parse(*text, nullptr, false);
            Res res;
            // Figures of the clock's future (another process's clock ahead) count as stale.
            if (kept.is_object() && kept.contains("at") && kept["at"].is_number_integer() && kept.contains("data")) {
                int64_t age = now.unix - kept["at"].get<int64_t>();
                if (age >= 0 && age < life && rec::Decode(kept["data"], res)) return res;
            }
        }
    } catch (const std::exception& e) {
        utility::Error(std::string("tongji: reading the kept figures failed, computing them: ") + e.what());
    }
    Res res = compute();
    try {
        rec::Json kept = {{"at", now.unix}, {"data", rec::ToJson(res)}};
        redisservice::RedisService().Set(key, kept.dump(), life);
    } catch (const std::exception& e) {
        utility::Error(std::string("tongji: keeping the figures failed: ") + e.what());
    }
    return res;
}

std::string tongji::KeepDays(model::Context& ctx, int64_t shopId, utility::DateTime now) {
    const std::string upTo = KeptUpTo(now);
    // The shop's row first, on its own: the first requests of a shop at once would each hold
    // the gap of the missing row and deadlock on their inserts.
    db::DB().Exec("INSERT IGNORE INTO `mall_tongji_shop` (`shop_id`, `done_day`) VALUES (?, '')", {shopId}, &ctx);
    std::string done;
    db::DB().Transaction(ctx, [&](model::Context& c, db::Tx& tx) {
        db::Result row =
            tx.Query("SELECT `done_day` FROM `mall_tongji_shop` WHERE `shop_id` = ? FOR UPDATE", {shopId});
        if (row.Rows()) done = db::detail::CellText(row.At(0, 0));

        // The days and customers whose orders changed since they were counted: their marks go
        // first (an order changed after this waits for the commit to mark them again), then
        // they are counted again as the orders now stand.
        db::Result stale = tx.Query(
            "SELECT `day`, `member_id` FROM `mall_tongji_stale` WHERE `shop_id` = ? FOR UPDATE", {shopId});
        std::set<std::string> days;
        std::set<int64_t> members;
        for (size_t i = 0; i < stale.Rows(); ++i) {
            std::string day = db::detail::CellText(stale.At(i, 0));
            if (day < done) days.insert(day), members.insert(db::detail::CellInt(stale.At(i, 1), "member_id"));
        }
        if (stale.Rows()) tx.Exec("DELETE FROM `mall_tongji_stale` WHERE `shop_id` = ?", {shopId});
        for (const auto& day : days) {
            auto from = utility::DateTime::Parse(day + " 00:00:00");
            if (!from) continue;
            tx.Exec("DELETE FROM `mall_tongji_day` WHERE `shop_id` = ? AND `day` = ?", {shopId, day});
            StoreDays(c, shopId,
                      tx.Query(TONGJI_DAY_FIGURES "`create_time` >= ? AND `create_time` < ? GROUP BY `day`",
                               {shopId, day, DayOf(from->unix + kDay)}));
        }
        for (int64_t member : members) {
            tx.Exec("DELETE FROM `mall_tongji_member` WHERE `shop_id` = ? AND `member_id` = ?", {shopId, member});
            StoreMembers(c, shopId,
                         tx.Query(TONGJI_SUMS_BEFORE(" AND `member_id` = ?", " AND o.`member_id` = ?"),
                                  {shopId, done, member, shopId, member}));
        }

        // The days that have passed since: counted once. A customer of those days gets the sum
        // of all their orders before upTo.
        if (done < upTo) {
            if (done.empty()) {
                StoreDays(c, shopId, tx.Query(TONGJI_DAY_FIGURES "`create_time` < ? GROUP BY `day`", {shopId, upTo}));
                StoreMembers(c, shopId, tx.Query(TONGJI_SUMS_BEFORE("", ""), {shopId, upTo, shopId}));
            } else {
                StoreDays(c, shopId,
                          tx.Query(TONGJI_DAY_FIGURES "`create_time` >= ? AND `create_time` < ? GROUP BY `day`",
                                   {shopId, done, upTo}));
#define TONGJI_OF_DAYS \
    "IN (SELECT `member_id` FROM `mall_order` WHERE `shop_id` = ? AND `create_time` >= ? AND `create_time` < ?)"
                StoreMembers(c, shopId,
                             tx.Query(TONGJI_SUMS_BEFORE(" AND `member_id` " TONGJI_OF_DAYS,
                                                         " AND o.`member_id` " TONGJI_OF_DAYS),
                                      {shopId, upTo, shopId, done, upTo, shopId, shopId, done, upTo}));
#undef TONGJI_OF_DAYS
            }
            tx.Exec("UPDATE `mall_tongji_shop` SET `done_day` = ? WHERE `shop_id` = ?", {upTo, shopId});
            done = upTo;
        }
    });
    return done;
}

std::vector<int64_t> tongji::ShopsToKeep(model::Context& ctx, utility::DateTime now) {
    // The shops of the orders are read along the (shop, ...) index one shop at a time, not
    // order by order.
    db::Result r = db::DB().Query(
        "SELECT o.`shop_id` FROM (SELECT DISTINCT `shop_id` FROM `mall_order`) o"
        " LEFT JOIN `mall_tongji_shop` s ON s.`shop_id` = o.`shop_id` WHERE s.`done_day` IS NULL OR s.`done_day` < ?"
        " UNION SELECT DISTINCT `shop_id` FROM `mall_tongji_stale` ORDER BY 1",
        {KeptUpTo(now)}, &ctx);
    std::vector<int64_t> shops;
    for (size_t i = 0; i < r.Rows(); ++i) shops.push_back(db::detail::CellInt(r.At(i, 0), "shop_id"));
    return shops;
}

adminForm::RealTimeDataRes tongji::RealTimeAt(model::Context& ctx, int64_t shopId, utility::DateTime now) {
    // The kept days, the orders since, less the kept orders of the month's first midnight (the
    // month counts those created after it); then the members.
    const std::string month = MonthStart(now);
    const std::string done = KeepDays(ctx, shopId, now);
    db::Result r = db::DB().Query(
        "SELECT SUM(`n`), SUM(`nm`), SUM(`wp`), SUM(`ws`), SUM(`wr`), SUM(`rf`), SUM(`pay`), SUM(`paym`) FROM ("
        "SELECT SUM(`orders`) AS `n`, SUM(IF(`day` >= ?, `orders`, 0)) AS `nm`, SUM(`wait_pay`) AS `wp`,"
        " SUM(`wait_ship`) AS `ws`, SUM(`wait_receipt`) AS `wr`, SUM(`refunded`) AS `rf`, SUM(`paid_payment`) AS `pay`,"
        " SUM(IF(`day` >= ?, `paid_payment`, 0)) AS `paym`"
        " FROM `mall_tongji_day` WHERE `shop_id` = ? AND `day` < ?"
        " UNION ALL SELECT COUNT(*), SUM(`create_time` > ?), SUM(`status` = 'ORDER_WAIT_PAYMENT'),"
        " SUM(`status` = 'ORDER_WAIT_SHIP'), SUM(`status` = 'ORDER_WAIT_RECEIPT'), SUM(`status` = 'ORDER_REFUNDED'),"
        " SUM(CASE WHEN `status` IN " TONGJI_PAID " THEN `payment` END),"
        " SUM(CASE WHEN `status` IN " TONGJI_PAID " AND `create_time` > ? THEN `payment` END)"
        " FROM `mall_order` FORCE INDEX (`idx_shop_id_create_time_status_payment`) WHERE `shop_id` = ? AND (`create_time` >= ? OR `create_time` IS NULL)"
        " UNION ALL SELECT 0, -COUNT(*), 0, 0, 0, 0, 0, -SUM(CASE WHEN `status` IN " TONGJI_PAID " THEN `payment` END)"
        " FROM `mall_order` FORCE INDEX (`idx_shop_id_create_time_status_payment`) WHERE `shop_id` = ? AND `create_time` = ? AND ? < ?) t",
        {month, month, shopId, done, month, month, shopId, done, shopId, month, month, done}, &ctx);
    auto count = [&](size_t col) {
        return r.Rows() && !r.At(0, col).IsNull() ? db::detail::CellInt(r.At(0, col), "count") : 0;
    };
    auto money = [&](size_t col) {
        return r.Rows() && !r.At(0, col).IsNull() ? db::detail::CellDouble(r.At(0, col), "payment") : 0.0;
    };
    adminForm::RealTimeDataRes res;
    res.OrderTotal = count(0);
    res.OrderMonthTotal = count(1);
    res.OrderWaitPayTotal = count(2);
    res.OrderWaitSendTotal = count(3);
    res.OrderWaitReceiveTotal = count(4);
    res.OrderRefundTotal = count(5);
    res.PayTotal = money(6);
    res.PayMonthTotal = money(7);
    res.MemberTotal =
        dao::MallShopMember.Ctx(ctx).Where(dao::internal::MallShopMemberDao::columns.ShopId, shopId).Count();
    return res;
}

adminForm::GoodNumRes tongji::GoodsNumOf(model::Context& ctx, int64_t shopId) {
    auto shop = dao::MallGoods.Ctx(ctx).Where(G.ShopId, shopId);
    return {shop.Count(), shop.Where(G.OnShelves, 1).Count(), shop.Where(G.OnShelves, 2).Count()};
}

// The arguments of a day series over the orders created after now minus `days` days: that
// start falls within a day, whose remaining hours are read from the orders, as are the days not
// yet kept; the whole days between come from the kept ones.
std::vector<db::Value> tongji::Window(model::Context& ctx, int64_t shopId, utility::DateTime now, int days) {
    const std::string done = KeepDays(ctx, shopId, now);
    const utility::DateTime start{now.unix - days * kDay};
    const std::string next = DayOf(start.unix + kDay);
    return {shopId, next, done, shopId, start, next, done};
}

adminForm::OrderDataRes tongji::OrderDataAt(model::Context& ctx, int64_t shopId, utility::DateTime now) {
    adminForm::OrderDataRes res;
    Quietly("order data", [&] {
        const auto w = Window(ctx, shopId, now, 30);
        db::Result r = db::DB().Query(
            "SELECT `day`, SUM(`a`), SUM(`b`) FROM (SELECT `day`, `paid_orders` AS `a`, `unpaid_orders` AS `b`"
            " FROM `mall_tongji_day` WHERE `shop_id` = ? AND `day` >= ? AND `day` < ?"
            " UNION ALL SELECT DATE_FORMAT(`create_time`, '%Y-%m-%d'), `status` IN " TONGJI_PAID
            ", `status` IN " TONGJI_UNPAID " FROM `mall_order` FORCE INDEX (`idx_shop_id_create_time_status_payment`) WHERE `shop_id` = ? AND `create_time` > ?"
            " AND (`create_time` < ? OR `create_time` >= ?)) t GROUP BY `day`",
            w, &ctx);
        for (size_t i = 0; i < r.Rows(); ++i) {
            std::string day = db::detail::CellText(r.At(i, 0));
            if (int64_t n = db::detail::CellInt(r.At(i, 1), "paid")) res.OrderDataList[day] = n;
            if (int64_t n = db::detail::CellInt(r.At(i, 2), "unpaid")) res.OrderDataOtherList[day] = n;
        }
    });
    FillDays(res.OrderDataList, now, 30);
    FillDays(res.OrderDataOtherList, now, 30);
    return res;
}

adminForm::OrderMoneyRes tongji::OrderMoneyAt(model::Context& ctx, int64_t shopId, utility::DateTime now) {
    adminForm::OrderMoneyRes res;
    Quietly("order money", [&] {
        const auto w = Window(ctx, shopId, now, 7);
        db::Result r = db::DB().Query(
            "SELECT `day`, SUM(`a`), SUM(`b`), SUM(`c`) FROM (SELECT `day`, `payment` AS `a`, `paid_payment` AS `b`,"
            " `paid_orders` AS `c` FROM `mall_tongji_day` WHERE `shop_id` = ? AND `day` >= ? AND `day` < ?"
            " UNION ALL SELECT DATE_FORMAT(`create_time`, '%Y-%m-%d'), `payment`,"
            " CASE WHEN `status` IN " TONGJI_PAID " THEN `payment` END, `status` IN " TONGJI_PAID
            " FROM `mall_order` FORCE INDEX (`idx_shop_id_create_time_status_payment`) WHERE `shop_id` = ? AND `create_time` > ?"
            " AND (`create_time` < ? OR `create_time` >= ?)) t GROUP BY `day`",
            w, &ctx);
        for (size_t i = 0; i < r.Rows(); ++i) {
            std::string day = db::detail::CellText(r.At(i, 0));
            res.OrderMoneyList[day] = db::detail::CellDouble(r.At(i, 1), "all_payment");
            if (db::detail::CellInt(r.At(i, 3), "paid") > 0)
                res.OrderMoneyTodayList[day] = db::detail::CellDouble(r.At(i, 2), "paid_payment");
        }
    });
    FillDays(res.OrderMoneyList, now, 7);
    FillDays(res.OrderMoneyTodayList, now, 7);
    return res;
}

adminForm::GoodsSalesRes tongji::GoodsSalesOf(model::Context& ctx, int64_t shopId) {
    adminForm::GoodsSalesRes res;
    Quietly("goods sales", [&] {
        auto shop = [&] { return dao::MallGoods.Ctx(ctx).Where(G.ShopId, shopId); };
        auto rows = [&] { return shop().Fields("good_id, title, sales_num"); };
        auto best = TopOf(
            10, [&](int64_t n) { return shop().Fields("sales_num").OrderDesc("sales_num").Limit(n, 1).Select(); },
            [&](const db::Value& v) {
                auto m = rows().OrderBy("sales_num desc, good_id asc");
                return (v.IsNull() ? m : m.WhereGT("sales_num", v)).Select();
            },
            [&](const db::Value& v) { return rows().Where("sales_num", v).OrderAsc("good_id").Limit(10).Select(); });
        for (const auto& row : best)
            res.GoodsSalesList[db::detail::CellText(row[1])] = db::detail::CellInt(row[2], "sales_num");
    });
    return res;
}

adminForm::UserBuyRes tongji::UserBuyOf(model::Context& ctx, int64_t shopId, utility::DateTime now) {
    adminForm::UserBuyRes res;
    Quietly("user buy", [&] {
        // The customers of the orders not yet kept, with their kept sums added; of the others the
        // best kept sums: enough of them that ten remain besides the former.
        const std::string done = KeepDays(ctx, shopId, now);
        db::Result live = db::DB().Query(
            "SELECT l.`member_id`, l.`live` + COALESCE(t.`total`, 0) FROM (SELECT `member_id`, SUM(`payment`) AS `live`"
            " FROM `mall_order` FORCE INDEX (`idx_shop_id_create_time_status_payment`)"
            " WHERE `shop_id` = ? AND (`create_time` >= ? OR `create_time` IS NULL) GROUP BY `member_id`) l"
            " LEFT JOIN `mall_tongji_member` t FORCE INDEX (PRIMARY) ON t.`shop_id` = ? AND t.`member_id` = l.`member_id`",
            {shopId, done, shopId}, &ctx);
        struct Buyer {
            int64_t member;
            int64_t cents;
            std::string total;
        };
        std::vector<Buyer> buyers;
        std::set<int64_t> recent;
        for (size_t i = 0; i < live.Rows(); ++i) {
            std::string total = db::detail::CellText(live.At(i, 1));
            int64_t member = db::detail::CellInt(live.At(i, 0), "member_id");
            recent.insert(member);
            buyers.push_back({member, Cents(total), total});
        }
        for (size_t want = 10 + recent.size();; want *= 4) {
            // Along (shop, total, customer) whatever the table's statistics say (they lag behind a
            // shop's first count).
            auto kept = TopOf(
                static_cast<int64_t>(want),
                [&](int64_t n) {
                    return db::DB().Query("SELECT `total` FROM `mall_tongji_member` FORCE INDEX (`idx_shop_id_total_member_id`)"
                                          " WHERE `shop_id` = ? ORDER BY `total` DESC LIMIT ?, 1",
                                          {shopId, n}, &ctx);
                },
                [&](const db::Value& v) {
                    return v.IsNull() ? db::DB().Query("SELECT `member_id`, `total` FROM `mall_tongji_member` FORCE INDEX"
                                                       " (`idx_shop_id_total_member_id`) WHERE `shop_id` = ?"
                                                       " ORDER BY `total` DESC, `member_id` ASC",
                                                       {shopId}, &ctx)
                                      : db::DB().Query("SELECT `member_id`, `total` FROM `mall_tongji_member` FORCE INDEX"
                                                       " (`idx_shop_id_total_member_id`) WHERE `shop_id` = ? AND `total` > ?"
                                                       " ORDER BY `total` DESC, `member_id` ASC",
                                                       {shopId, v}, &ctx);
                },
                [&](const db::Value& v) {
                    return db::DB().Query("SELECT `member_id`, `total` FROM `mall_tongji_member` FORCE INDEX"
                                          " (`idx_shop_id_total_member_id`) WHERE `shop_id` = ? AND `total` = ?"
                                          " ORDER BY `member_id` ASC LIMIT ?",
                                          {shopId, v, static_cast<int64_t>(want)}, &ctx);
                });
            std::vector<Buyer> all = buyers;
            for (const auto& row : kept) {
                int64_t member = db::detail::CellInt(row[0], "member_id");
                if (recent.contains(member)) continue;
                std::string total = db::detail::CellText(row[1]);
                all.push_back({member, Cents(total), total});
            }
            std::sort(all.begin(), all.end(), [](const Buyer& a, const Buyer& b) {
                return a.cents != b.cents ? a.cents > b.cents : a.member < b.member;
            });
            // Customers without a member row are left out; the nicks of the ranked ones in turn.
            std::vector<std::pair<std::string, std::string>> top;
            for (size_t from = 0; from < all.size() && top.size() < 10; from += 20) {
                const size_t to = std::min(all.size(), from + 20);
                std::vector<db::Value> ids;
                for (size_t i = from; i < to; ++i) ids.emplace_back(all[i].member);
                db::Result nicks = dao::MallMembers.Ctx(ctx).Fields("member_id, nick").WhereIn("member_id", ids).Select();
                std::map<int64_t, std::string> nick;
                for (size_t i = 0; i < nicks.Rows(); ++i)
                    nick[db::detail::CellInt(nicks.At(i, 0), "member_id")] = db::detail::CellText(nicks.At(i, 1));
                for (size_t i = from; i < to && top.size() < 10; ++i)
                    if (auto it = nick.find(all[i].member); it != nick.end()) top.emplace_back(it->second, all[i].total);
            }
            // Ten found, or every kept sum read: the ranking is complete.
            if (top.size() == 10 || kept.size() < want) {
                for (const auto& [name, total] : top) {
                    double v = 0;
                    db::detail::TextToDouble(total, v);
                    res.UserBuyList[name] = v;
                }
                return;
            }
        }
    });
    return res;
}

adminForm::RealTimeDataRes tongji::RealTimeData(model::Context& ctx, const adminForm::RealTimeDataReq&) {
    return RealTimeKept(ctx, GetShopId(ctx), utility::DateTime::Now());
}

adminForm::GoodNumRes tongji::GoodsNum(model::Context& ctx, const adminForm::GoodNumReq&) {
    const int64_t shopId = GetShopId(ctx);
    return Kept<adminForm::GoodNumRes>("goods_num", shopId, utility::DateTime::Now(),
                                       [&] { return GoodsNumOf(ctx, shopId); });
}

adminForm::OrderDataRes tongji::OrderData(model::Context& ctx, const adminForm::OrderDataReq&) {
    const int64_t shopId = GetShopId(ctx);
    const auto now = utility::DateTime::Now();
    return Kept<adminForm::OrderDataRes>("order_data", shopId, now,
                                         [&] { return OrderDataAt(ctx, shopId, now); });
}

adminForm::OrderMoneyRes tongji::OrderMoney(model::Context& ctx, const adminForm::OrderMoneyReq&) {
    const int64_t shopId = GetShopId(ctx);
    const auto now = utility::DateTime::Now();
    return Kept<adminForm::OrderMoneyRes>("order_money", shopId, now,
                                          [&] { return OrderMoneyAt(ctx, shopId, now); });
}

adminForm::GoodsSalesRes tongji::GoodsSales(model::Context& ctx, const adminForm::GoodsSalesReq&) {
    const int64_t shopId = GetShopId(ctx);
    return Kept<adminForm::GoodsSalesRes>("goods_sales", shopId, utility::DateTime::Now(),
                                          [&] { return GoodsSalesOf(ctx, shopId); });
}

adminForm::UserBuyRes tongji::UserBuy(model::Context& ctx, const adminForm::UserBuyReq&) {
    return UserBuyKept(ctx, GetShopId(ctx), utility::DateTime::Now());
}

adminForm::RealTimeDataRes tongji::RealTimeKept(model::Context& ctx, int64_t shopId, utility::DateTime now) {
    // The month in the key: figures kept from the month before never answer for this one.
    return Kept<adminForm::RealTimeDataRes>("real_time_" + MonthStart(now), shopId, now,
                                            [&] { return RealTimeAt(ctx, shopId, now); });
}

adminForm::UserBuyRes tongji::UserBuyKept(model::Context& ctx, int64_t shopId, utility::DateTime now) {
    return Kept<adminForm::UserBuyRes>("user_buy", shopId, now, [&] { return UserBuyOf(ctx, shopId, now); });
}

}  // namespace adminController
