// The console's start page: figures of the caller's shop, from the goods and member tables and
// from the orders: those of past days counted once into per-shop tables (per day, per customer;
// triggers of mall_order note the changes of old orders, counted again by the minute job
// cron KeepTongjiDays or the next request, whichever comes first), yesterday's and today's read
// as they stand. The answers are kept in Redis for a short time (setting tongji.cacheSeconds,
// default 30; 0 computes them on every request): a page opened within that time shows the
// figures of its first computation, so a change of an order shows at most that much later.
// Every process and every member of staff of a shop share the kept figures; without Redis they
// are computed on every request. The shop is always the caller's (GetShopId: "Not
// Authorized" without one), whatever "shop_id" a request carries.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/form/adminForm/tongji.h"
#include "app/model/context.h"
#include "db/value.h"
#include "utility/datetime.h"

namespace adminController {

struct tongji {
    adminForm::RealTimeDataRes RealTimeData(model::Context& ctx, const adminForm::RealTimeDataReq& req);
    adminForm::GoodNumRes GoodsNum(model::Context& ctx, const adminForm::GoodNumReq& req);
    adminForm::OrderDataRes OrderData(model::Context& ctx, const adminForm::OrderDataReq& req);
    adminForm::OrderMoneyRes OrderMoney(model::Context& ctx, const adminForm::OrderMoneyReq& req);
    adminForm::GoodsSalesRes GoodsSales(model::Context& ctx, const adminForm::GoodsSalesReq& req);
    adminForm::UserBuyRes UserBuy(model::Context& ctx, const adminForm::UserBuyReq& req);

    // The figures of one shop at the time `now` (UTC). Paid states: ORDER_WAIT_SHIP,
    // ORDER_WAIT_RECEIPT, ORDER_WAIT_RATE, ORDER_PAID, ORDER_COMPLETED; unpaid: ORDER_WAIT_PAYMENT,
    // ORDER_CLOSED. Money is summed exactly (decimal) in the database.
    //
    // Counts and sums; "this month" is created after the first day of now's month. A failed
    // query throws the database's error.
    static adminForm::RealTimeDataRes RealTimeAt(model::Context& ctx, int64_t shopId, utility::DateTime now);
    static adminForm::GoodNumRes GoodsNumOf(model::Context& ctx, int64_t shopId);
    // Paid and unpaid orders per day created after now minus 30 days; today and the 29 days
    // before it are always there (0 without orders). A failed read gives only the zero days.
    static adminForm::OrderDataRes OrderDataAt(model::Context& ctx, int64_t shopId, utility::DateTime now);
    // Payments of all and of paid orders per day created after now minus 7 days, each day of
    // today and the 6 before it present. A failed read gives only the zero days.
    static adminForm::OrderMoneyRes OrderMoneyAt(model::Context& ctx, int64_t shopId, utility::DateTime now);
    // The 10 best-selling goods, title -> sales; a failed read gives none.
    static adminForm::GoodsSalesRes GoodsSalesOf(model::Context& ctx, int64_t shopId);
    // The 10 members with the highest sum of order payments in the shop, nick -> sum (members
    // without a member row left out); a failed read gives none.
    static adminForm::UserBuyRes UserBuyOf(model::Context& ctx, int64_t shopId, utility::DateTime now);

    // Brings the shop's kept figures of past days (tables mall_tongji_*) up to date at `now`:
    // the days noted as changed counted again, the days passed since counted once. Returns the
    // day before which orders are kept ("YYYY-MM-DD", yesterday): the orders of that day and
    // later are read as they stand. Throws the database's error.
    static std::string KeepDays(model::Context& ctx, int64_t shopId, utility::DateTime now);
    // The shops whose kept figures KeepDays would change at `now`, by id: those with orders whose
    // kept figures do not reach yesterday (or were never counted) and those with changes noted.
    // Throws the database's error.
    static std::vector<int64_t> ShopsToKeep(model::Context& ctx, utility::DateTime now);

    // The figures the endpoints answer: those kept for the shop when computed less than
    // KeptSeconds before `now`, else computed now and kept.
    static adminForm::RealTimeDataRes RealTimeKept(model::Context& ctx, int64_t shopId, utility::DateTime now);
    static adminForm::UserBuyRes UserBuyKept(model::Context& ctx, int64_t shopId, utility::DateTime now);
    static constexpr int64_t kDefaultKeptSeconds = 30;
    static int64_t KeptSeconds();

private:
    static std::vector<db::Value> Window(model::Context& ctx, int64_t shopId, utility::DateTime now, int days);
    template <class Res, class F>
    static Res Kept(std::string_view figures, int64_t shopId, utility::DateTime now,
                    F&& compute);
};

}  // namespace adminController
