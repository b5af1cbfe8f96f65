/*
 * Lists a merchant's shops and reads or lowers a shop's balance. CheckMoney is a plain read, while
 * Charging does its read, subtraction and write in one transaction. Amounts are computed as
 * decimals and stored as text, so binary floating point does not creep into the balance.
 */
#include "app/dao/mall_shops.h"

#include "db/error.h"
#include "utility/logger.h"
#include "utility/money/decimal.h"

namespace dao {
namespace {

// Used for the log line in Charging only; the stored balance is written from the decimal itself.
std::string Num(double v) { return money::Decimal::FromDouble(v).ToString(); }

}  // namespace

std::vector<entity::MallShops> MallShopsDao::List(model::Context& ctx, int64_t userId) const {
    return Ctx(ctx).Where(columns.UserId, userId).OrderBy("shop_id ASC").All<entity::MallShops>();
}

// Takes no lock, so the figure may be outdated as soon as it is returned; a deduction must go
// through Charging, which reads the balance again.
double MallShopsDao::CheckMoney(model::Context& ctx, int64_t shopId) const {
    return db::Mapped([&] { return Ctx(ctx).Where(columns.ShopId, shopId).One<entity::MallShops>().Money; });
}

void MallShopsDao::Charging(model::Context& ctx, int64_t shopId, double amount) const {
    const money::Decimal cost = money::Decimal::FromDouble(amount);
    db::Mapped([&] {
        // The queries inside must use `c`, the transaction's context; with the outer `ctx` the row
        // lock and the write would not belong to this transaction.
        Transaction(ctx, [&](model::Context& c, db::Tx&) {
            // The balance is read as stored (exact decimal text) under a row lock held until
            // the write below commits.
            std::optional<std::string> stored;
            try {
                stored = Ctx(c).Where(columns.ShopId, shopId).ForUpdate().Value<std::string>(columns.Money);
                if (!stored) throw db::NoRows();
            } catch (const db::DbError& e) {
                utility::Error(std::string("dao charging error1: ") + e.what() +
                               " shopId: " + std::to_string(shopId) + "  money: " + cost.ToString());
                throw;
            }
            const money::Decimal now = money::Decimal::FromString(*stored);
            // For example, a stored 1.00000 less 0.123456 is 0.876544, which is kept as 0.87654.
            const money::Decimal after = (now - cost).Round(5);
            utility::Info("shopId: " + std::to_string(shopId) + " 数据库中现在的钱: " + Num(now.ToDouble()) +
                          "  要减掉的钱: " + cost.ToString() + " 减完毕的钱数: " + Num(after.ToDouble()));
            try {
                Ctx(c).Where(columns.ShopId, shopId).Update(db::Data{{columns.Money, after.ToString()}});
            } catch (const db::DbError& e) {
                utility::Error(std::string("dao charging error2: ") + e.what());
                throw;
            }
        });
    });
}

}  // namespace dao
