/*
 * Reads and writes admin_notice rows, building queries on the dao's context-bound model. ShopId
 * decides access: Delete, Edit and View hold a caller who is not the administrator to the shop of
 * the context's user, while shop 0 marks a notice shared by all shops. List, AllByShopId and the
 * Where methods apply just the filters they are given.
 */
#include "app/logic/admin/notice/notice.h"

#include <stdexcept>
#include <string>

#include "app/dao/admin_notice.h"
#include "app/logic/admin/guard.h"
#include "db/error.h"
#include "utility/datetime.h"
#include "xerror/xerror.h"

namespace logic::admin {
namespace {

// The shop a caller other than the administrator works in; none refuses the call.
int64_t OwnShop(const model::Context& ctx) {
    // A missing user counts as shop 0 and is refused, so the result is always positive and can
    // never equal the shared shop 0.
    int64_t shop = ctx.User ? ctx.User->ShopId : 0;
    if (shop <= 0) throw xerror::NO_PERMISSION_SHOP;
    return shop;
}

}  // namespace

bool sNotice::NameUnique(model::Context& ctx, std::string_view title, int64_t id) {
    return dao::AdminNotice.IsUniqueTitle(ctx, id, title);
}

void sNotice::Delete(model::Context& ctx, const std::vector<int64_t>& ids) {
    if (ids.empty()) return;
    const auto& c = dao::AdminNotice.Columns();
    db::Wrapped([&] {
        auto q = dao::AdminNotice.Ctx(ctx).WhereIn(c.Id, ids);
        // Rows of other shops, and shared ones, simply fall outside the condition: they stay, and
        // no error tells the caller.
        if (!IsAdministrator(ctx)) q = q.Where(c.ShopId, OwnShop(ctx));
        q.Delete();
    });
}

void sNotice::Edit(model::Context& ctx, const entity::AdminNotice& notice) {
    const auto& c = dao::AdminNotice.Columns();
    entity::AdminNotice row = notice;
    bool admin = IsAdministrator(ctx);
    // Replaces whatever shop was submitted, before the branch, so that both the ownership check
    // and the insert use the caller's own.
    if (!admin) row.ShopId = OwnShop(ctx);
    row.UpdatedAt = utility::DateTime::Now();
    if (row.Id > 0) {
        db::Wrapped([&] {
            auto target = dao::AdminNotice.Ctx(ctx).Where(c.Id, row.Id);
            if (!admin) {
                auto shop = target.Value<int64_t>(c.ShopId);
                // A shared notice is refused here too, as 0 differs from any own shop. An Id with
                // no row yields no value and goes on to the update.
                if (shop && *shop != row.ShopId) throw xerror::NO_PERMISSION_SHOP;
            }
            target.Update(row);
        });
        return;
    }
    if (row.Title.empty()) throw std::runtime_error("名称不能为空");
    if (!dao::AdminNotice.IsUniqueTitle(ctx, 0, row.Title)) throw std::runtime_error("名称已存在");
    // A negative Id also lands here, so it is cleared before the insert.
    row.Id = 0;
    row.CreatedAt = row.UpdatedAt;
    db::Wrapped([&] { dao::AdminNotice.Ctx(ctx).Insert(row); });
}

int64_t sNotice::MaxSort(model::Context&, int64_t) { return 10; }

std::optional<entity::AdminNotice> sNotice::View(model::Context& ctx, std::string_view id) {
    const auto& c = dao::AdminNotice.Columns();
    auto row = db::Wrapped(
        [&] { return dao::AdminNotice.Ctx(ctx).Where(c.Id, IdOf(id)).First<entity::AdminNotice>(); });
    // Shop 0 is tested before OwnShop, which throws for a user without a shop; such a user can
    // still open a shared notice.
    if (row && row->ShopId != 0 && !IsAdministrator(ctx) && row->ShopId != OwnShop(ctx))
        throw xerror::NO_PERMISSION_SHOP;
    return row;
}

service::admin::NoticeList sNotice::List(model::Context& ctx, const service::admin::NoticeListInp& in) {
    const auto& c = dao::AdminNotice.Columns();
    return db::Wrapped([&] {
        auto q = dao::AdminNotice.Ctx(ctx);
        if (!in.Title.empty()) q = q.WhereLike(c.Title, in.Title);
        if (in.Status > 0) q = q.Where(c.Status, std::to_string(in.Status));
        if (!in.Type.empty()) q = q.Where(c.Type, in.Type);
        // Shop 7 gives {0, 7}: its own notices plus the shared ones. Zero or less leaves the shop
        // unfiltered.
        if (in.ShopId > 0) q = q.WhereIn(c.ShopId, std::vector<int64_t>{0, in.ShopId});
        service::admin::NoticeList out;
        // Counted before the page is cut, so the total covers the whole filter.
        out.TotalCount = q.Count();
        out.List = q.OrderDesc(c.Id).Page(in.Page, in.Limit).All<entity::AdminNotice>();
        return out;
    });
}

std::vector<entity::AdminNotice> sNotice::WhereAll(model::Context& ctx, const do_::AdminNotice& where) {
    return db::Mapped([&] { return dao::AdminNotice.Ctx(ctx).Where(where).All<entity::AdminNotice>(); });
}

std::optional<entity::AdminNotice> sNotice::WhereScan(model::Context& ctx, const do_::AdminNotice& where) {
    // A database error looks the same to the caller as no match.
    try {
        return dao::AdminNotice.Ctx(ctx).Where(where).First<entity::AdminNotice>();
    } catch (const db::DbError&) {
        return std::nullopt;
    }
}

std::vector<entity::AdminNotice> sNotice::AllByShopId(model::Context& ctx, int64_t shopId,
                                                      std::string_view status) {
    const auto& c = dao::AdminNotice.Columns();
    return db::Mapped([&] {
        auto q = dao::AdminNotice.Ctx(ctx).Where(c.Status, std::string(status));
        if (shopId > 0) q = q.WhereIn(c.ShopId, std::vector<int64_t>{0, shopId});
        return q.All<entity::AdminNotice>();
    });
}

void sNotice::Add(model::Context& ctx, const do_::AdminNotice& notice) {
    do_::AdminNotice row = notice;
    // Overrides any type the caller set.
    row.Type.emplace(1, '1');  // a notification
    row.CreatedAt = utility::DateTime::Now();
    db::Wrapped([&] { dao::AdminNotice.Ctx(ctx).Insert(row); });
}

}  // namespace logic::admin
