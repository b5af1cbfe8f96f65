/*
 * Looks up, checks, saves and deletes system configuration records through the SysConfig DAO. Edit
 * runs its checks, including the NameUnique query, before the row reaches the shared SaveRow
 * helper. List builds one filtered query and uses it twice, for the total and then for the page.
 */
#include "app/logic/sys/config/config.h"

#include <stdexcept>

#include "app/dao/sys_config.h"
#include "app/logic/sys/save.h"
#include "db/error.h"

namespace logic::sys {
namespace {

constexpr const auto& C = dao::internal::SysConfigDao::columns;

}  // namespace

// When several rows share the key, the one with the highest id wins: with ids 3 and 8 the value of
// row 8 is returned. A key with no row throws NoRows rather than giving an empty string.
input::SysConfigGetValueModel sConfig::GetValue(model::Context& ctx, const std::string& key) {
    return db::Wrapped([&] {
        auto v =
            dao::SysConfig.Ctx(ctx).Fields(C.Value).Where(C.Key, key).OrderDesc(C.Id).Value<std::string>();
        if (!v) {
            // A row whose value is NULL cannot exist (the column is NOT NULL): no value is no row.
            throw db::NoRows();
        }
        return input::SysConfigGetValueModel{std::move(*v)};
    });
}

input::SysConfigNameUniqueModel sConfig::NameUnique(model::Context& ctx, const std::string& name,
                                                    int64_t id) {
    auto q = dao::SysConfig.Ctx(ctx).Where(C.Name, name);
    // Leaves the record being edited out of the count, so saving it under its unchanged name is
    // not a clash. An id of 0 or less means a new record, checked against all rows.
    if (id > 0) q = q.WhereNot(C.Id, id);
    return {db::Wrapped([&] { return q.Count(); }) == 0};
}

void sConfig::Delete(model::Context& ctx, const input::SysConfigDeleteInp& in) {
    db::Wrapped([&] { dao::SysConfig.Ctx(ctx).Where(C.Id, in.Id).Delete(); });
}

void sConfig::Edit(model::Context& ctx, const input::SysConfigEditInp& in) {
    const entity::SysConfig& row = in.Config;
    if (row.Name.empty()) throw std::runtime_error("名称不能为空");
    if (!NameUnique(ctx, row.Name, row.Id).IsUnique) throw std::runtime_error("名称已存在");
    detail::SaveRow(dao::SysConfig.Ctx(ctx), row);
}

input::SysConfigMaxSortModel sConfig::MaxSort(model::Context&, int64_t) {
    // The records keep no sort value, so every record is at the first step.
    return {10};
}

std::optional<entity::SysConfig> sConfig::View(model::Context& ctx, int64_t id) {
    return db::Wrapped([&] { return dao::SysConfig.Ctx(ctx).Where(C.Id, id).First<entity::SysConfig>(); });
}

service::sys::SysConfigList sConfig::List(model::Context& ctx, const input::SysConfigListInp& in) {
    auto q = dao::SysConfig.Ctx(ctx);
    if (!in.Name.empty()) q = q.WhereLike(C.Name, in.Name);
    if (in.Status > 0) q = q.Where(C.Status, std::to_string(in.Status));
    if (!in.StartTime.empty()) q = q.WhereGTE(C.CreatedAt, in.StartTime);
    if (!in.EndTime.empty()) q = q.WhereLTE(C.CreatedAt, in.EndTime);
    service::sys::SysConfigList out;
    // Counted before the order and page are added, so the total covers every match of the filters
    // and not just the page.
    out.totalCount = db::Wrapped([&] { return q.Count(); });
    out.list = db::Wrapped(
        [&] { return q.OrderDesc(C.Id).Page(in.Page, in.Limit).All<input::SysConfigListModel>(); });
    return out;
}

}  // namespace logic::sys
