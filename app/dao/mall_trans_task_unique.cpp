#include "app/dao/mall_trans_task_unique.h"

#include <algorithm>
#include <chrono>
#include <random>
#include <thread>

#include "app/dao/mall_trans_task.h"
#include "db/error.h"
#include "utility/datetime.h"

namespace dao {

void MallTransTaskUniqueDao::UniqueTransTask(model::Context& ctx, int xtype, int64_t xid,
                                             const std::string& lang) const {
    const auto& c = MallTransTask.Columns();
    auto open = db::Mapped([&] {
        return MallTransTask.Ctx(ctx)
            .Where(c.Xtype, xtype)
            .Where(c.Xid, xid)
            .Where(c.Lang, lang)
            .Where(c.Status, 0)
            .All<entity::MallTransTask>();
    });
    for (const auto& t : open) {
        do_::MallTransTaskUnique row;
        row.ShopId = t.ShopId;
        row.Lang = t.Lang;
        row.Words = t.Words;
        row.TypeName = t.TypeName;
        row.Md5 = t.Md5;
        row.Status = 0;
        row.UpdateTime = utility::DateTime::Now();
        AddUniqueTransTask(ctx, row);
    }
}

do_::MallTransTaskUnique MallTransTaskUniqueDao::AddUniqueTransTask(
    model::Context& ctx, const do_::MallTransTaskUnique& row) const {
    return db::Mapped([&] {
        auto existing = [&] {
            return Ctx(ctx)
                .Where(columns.ShopId, row.ShopId.value_or(0))
                .Where(columns.Md5, row.Md5.value_or(""))
                .First<do_::MallTransTaskUnique>();
        };
        // The unique key (shop_id, md5) keeps one row per text: a row another maker inserted
        // in the meantime is the one answered. Makers racing for one key are often chosen as
        // deadlock victims: each INSERT takes shared locks on the key's entries in the unique
        // index (the delete-marked ones that purge has not yet removed among them) before its
        // insert-intention lock, so two makers wait for each other. Every deadlock lets one of
        // them through, so outside a transaction the statement is tried again after a random
        // pause (victims that tried again in step would meet in the same deadlock again) until
        // the winner's row is there; a count of tries ran out when a slow server let the
        // makers meet again and again. A duplicate key means the winner has committed: the
        // next pass reads it.
        constexpr auto kRaceFor = std::chrono::seconds(10);
        const auto giveUp = std::chrono::steady_clock::now() + kRaceFor;
        db::ExecResult added;
        for (int attempt = 1;; ++attempt) {
            if (auto found = existing()) return *found;
            try {
                added = Ctx(ctx).Insert(row);
                break;
            } catch (const db::DbError& e) {
                const bool raced = e.Number() == 1062 || (e.Number() == 1213 && !ctx.Tx);
                if (!raced || std::chrono::steady_clock::now() >= giveUp) throw;
                if (e.Number() == 1213 || attempt > 1) {
                    thread_local std::minstd_rand rng(std::random_device{}());
                    int ceiling = 2 << std::min(attempt, 6);  // ms: 4, 8, ... 128
                    std::this_thread::sleep_for(
                        std::chrono::milliseconds(std::uniform_int_distribution<int>(1, ceiling)(rng)));
                }
            }
        }
        do_::MallTransTaskUnique out = row;
        out.TransTaskUniqeId = added.lastInsertId;
        return out;
    });
}

UniqueByKey MallTransTaskUniqueDao::GetTransTaskByShopIdMd5Lang(model::Context& ctx, int64_t shopId,
                                                                const std::string& md5,
                                                                const std::string& lang) const {
    auto row = db::Mapped([&] {
        return Ctx(ctx)
            .Where(columns.ShopId, shopId)
            .Where(columns.Md5, md5)
            .Where(columns.Lang, lang)
            .First<entity::MallTransTaskUnique>();
    });
    if (!row) return {entity::MallTransTaskUnique{}, xerror::NO_DATA};
    return {*row, std::nullopt};
}

std::optional<entity::MallTransTaskUnique> MallTransTaskUniqueDao::GetTransTaskUnique(model::Context& ctx,
                                                                                      int64_t id) const {
    return db::Mapped(
        [&] { return Ctx(ctx).Where(columns.TransTaskUniqeId, id).First<entity::MallTransTaskUnique>(); });
}

void MallTransTaskUniqueDao::UpdateTransTask(model::Context& ctx,
                                             const entity::MallTransTaskUnique& unique) const {
    do_::MallTransTaskUnique done;
    done.Status = 1;
    done.TranslatedWords = unique.TranslatedWords;
    done.UpdateTime = utility::DateTime::Now();
    db::Mapped([&] { Ctx(ctx).Where(columns.TransTaskUniqeId, unique.TransTaskUniqeId).Update(done); });
}

}  // namespace dao
