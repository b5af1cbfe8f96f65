#include "app/controller/adminController/tongji.h"

#include <exception>
#include <string>
#include <vector>

#include "app/controller/adminController/base.h"
#include "app/dao/mall_goods.h"
#include "app/dao/mall_shop_member.h"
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

adminForm::RealTimeDataRes tongji::RealTimeAt(model::Context& ctx, int64_t shopId, utility::DateTime now) {
    // The seven order figures in one pass over the shop's orders (an index holds every column
    // they read), then the members.
    const std::string month = MonthStart(now);
    db::Result r = db::DB().Query(
        "SELECT COUNT(*), SUM(`create_time` > ?), SUM(`status` = 'ORDER_WAIT_PAYMENT'),"
        " SUM(`status` = 'ORDER_WAIT_SHIP'), SUM(`status` = 'ORDER_WAIT_RECEIPT'), SUM(`status` = "
        "'ORDER_REFUNDED'),"
        " SUM(CASE WHEN `status` IN ('ORDER_WAIT_SHIP','ORDER_WAIT_RECEIPT','ORDER_WAIT_RATE','ORDER_PAID',"
        "'ORDER_COMPLETED') THEN `payment` END),"
        " SUM(CASE WHEN `status` IN ('ORDER_WAIT_SHIP','ORDER_WAIT_RECEIPT','ORDER_WAIT_RATE','ORDER_PAID',"
        "'ORDER_COMPLETED') AND `create_time` > ? THEN `payment` END)"
        " FROM `mall_order` WHERE `shop_id` = ?",
        {month, month, shopId}, &ctx);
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

adminForm::OrderDataRes tongji::OrderDataAt(model::Context& ctx, int64_t shopId, utility::DateTime now) {
    adminForm::OrderDataRes res;
    Quietly("order data", [&] {
        db::Result r = db::DB().Query(
            "SELECT DATE_FORMAT(`create_time`, '%Y-%m-%d') AS `day`,"
            " SUM(`status` IN ('ORDER_WAIT_SHIP','ORDER_WAIT_RECEIPT','ORDER_WAIT_RATE','ORDER_PAID',"
            "'ORDER_COMPLETED')) AS `paid`,"
            " SUM(`status` IN ('ORDER_WAIT_PAYMENT','ORDER_CLOSED')) AS `unpaid`"
            " FROM `mall_order` WHERE `shop_id` = ? AND `create_time` > ?"
            " AND `status` IN ('ORDER_WAIT_SHIP','ORDER_WAIT_RECEIPT','ORDER_WAIT_RATE','ORDER_PAID',"
            "'ORDER_COMPLETED','ORDER_WAIT_PAYMENT','ORDER_CLOSED')"
            " GROUP BY `day`",
            {shopId, utility::DateTime{now.unix - 30 * kDay}}, &ctx);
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
        db::Result r = db::DB().Query(
            "SELECT DATE_FORMAT(`create_time`, '%Y-%m-%d') AS `day`, SUM(`payment`) AS `all_payment`,"
            " SUM(CASE WHEN `status` IN "
            "('ORDER_WAIT_SHIP','ORDER_WAIT_RECEIPT','ORDER_WAIT_RATE','ORDER_PAID',"
            "'ORDER_COMPLETED') THEN `payment` END) AS `paid_payment`,"
            " SUM(`status` IN ('ORDER_WAIT_SHIP','ORDER_WAIT_RECEIPT','ORDER_WAIT_RATE','ORDER_PAID',"
            "'ORDER_COMPLETED')) AS `paid`"
            " FROM `mall_order` WHERE `shop_id` = ? AND `create_time` > ?"
            " GROUP BY `day`",
            {shopId, utility::DateTime{now.unix - 7 * kDay}}, &ctx);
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
        auto rows = dao::MallGoods.Ctx(ctx)
                        .Fields("good_id, title, sales_num")
                        .Where(G.ShopId, shopId)
                        .OrderBy("sales_num desc, good_id asc")
                        .Limit(10)
                        .Select();
        for (size_t i = 0; i < rows.Rows(); ++i)
            res.GoodsSalesList[db::detail::CellText(rows.At(i, 1))] =
                db::detail::CellInt(rows.At(i, 2), "sales_num");
    });
    return res;
}

adminForm::UserBuyRes tongji::UserBuyOf(model::Context& ctx, int64_t shopId) {
    adminForm::UserBuyRes res;
    Quietly("user buy", [&] {
        db::Result r = db::DB().Query(
            "SELECT b.`nick`, t.`total` FROM (SELECT `member_id`, SUM(`payment`) AS `total` FROM `mall_order`"
            " WHERE `shop_id` = ? GROUP BY `member_id`) t"
            " INNER JOIN `mall_members` b ON b.`member_id` = t.`member_id`"
            " ORDER BY t.`total` DESC, t.`member_id` ASC LIMIT 10",
            {shopId}, &ctx);
        for (size_t i = 0; i < r.Rows(); ++i)
            res.UserBuyList[db::detail::CellText(r.At(i, 0))] = db::detail::CellDouble(r.At(i, 1), "total");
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
    return Kept<adminForm::UserBuyRes>("user_buy", shopId, now, [&] { return UserBuyOf(ctx, shopId); });
}

}  // namespace adminController
