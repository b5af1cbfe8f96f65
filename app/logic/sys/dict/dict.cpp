/*
 * Maintains dictionary types and the entries that belong to them, and exports the types as a
 * spreadsheet. An entry is tied to its type by the type's text, not by an id, which is why
 * EntriesOf filters on that text. EntriesOf and TypesWhere build the base queries, and the methods
 * add the order, the page or a count to them. Both edit methods check the required fields first,
 * then uniqueness, and only then save. Refused input is thrown as runtime_error carrying the
 * message.
 */
#include "app/logic/sys/dict/dict.h"

#include <stdexcept>

#include "app/dao/sys_dict_data.h"
#include "app/dao/sys_dict_type.h"
#include "app/logic/sys/save.h"
#include "app/utils/excel.h"
#include "db/error.h"
#include "db/result.h"

namespace logic::sys {
namespace {

constexpr const auto& D = dao::internal::SysDictDataDao::columns;
constexpr const auto& T = dao::internal::SysDictTypeDao::columns;

// A dictionary type as exported, in column order.
struct TypeExportRow {
    int64_t Id = 0;
    std::string Name;
    std::string Type;
    std::string Remark;
    std::string Status;
    std::string CreatedAt;
    std::string UpdatedAt;
    // The order here must agree with kTypeExportTitles and with the braced values in TypeExport,
    // which fill the members by position. A new column has to be added at the same place in all of
    // them, or values land under the wrong title.
    static constexpr auto fields = std::tuple{
        rec::Field{"id", &TypeExportRow::Id},
        rec::Field{"name", &TypeExportRow::Name},
        rec::Field{"type", &TypeExportRow::Type},
        rec::Field{"remark", &TypeExportRow::Remark},
        rec::Field{"status", &TypeExportRow::Status},
        rec::Field{"created_at", &TypeExportRow::CreatedAt},
        rec::Field{"updated_at", &TypeExportRow::UpdatedAt},
    };
};

const std::vector<std::string> kTypeExportTitles = {"ID",   "字典名称", "字典类型", "备注",
                                                    "状态", "创建时间", "更新时间"};

// An unset time becomes an empty text.
std::string TimeText(const std::optional<utility::DateTime>& t) { return t ? t->Format() : std::string(); }

// The entries of a type in their display order: sort ascending, then the newest first.
db::Model EntriesOf(model::Context& ctx, const std::string& type) {
    // Sets the type condition only. Callers add the order themselves, because DataMaxSort needs
    // the highest sort first and the count in DataList needs no order.
    return dao::SysDictData.Ctx(ctx).Where(D.Type, type);
}
// Entries 1, 2 and 3 with sort 10, 20 and 10 come out as 3, 1, 2. The type queries use the same
// text, so both tables need a sort and an id column.
constexpr std::string_view kDisplayOrder = "sort asc, id desc";

// Shared by TypeList and TypeExport, so the same filter selects the same types in both. Empty
// texts and a status of 0 or less add no condition. The name is matched with LIKE, the type
// exactly, and both ends of the time range are inclusive.
db::Model TypesWhere(model::Context& ctx, const adminForm::DictTypeFilter& f) {
    auto q = dao::SysDictType.Ctx(ctx);
    if (!f.Name.empty()) q = q.WhereLike(T.Name, f.Name);
    if (!f.Type.empty()) q = q.Where(T.Type, f.Type);
    if (!f.Range.start_time.empty()) q = q.WhereGTE(T.CreatedAt, f.Range.start_time);
    if (!f.Range.end_time.empty()) q = q.WhereLTE(T.CreatedAt, f.Range.end_time);
    if (f.Status.status > 0) q = q.Where(T.Status, std::to_string(f.Status.status));
    return q;
}

std::vector<db::Value> Ids(const std::vector<int64_t>& ids) {
    std::vector<db::Value> out;
    out.reserve(ids.size());
    for (int64_t id : ids) out.emplace_back(id);
    return out;
}

}  // namespace

std::string DictStatusText(const std::string& status) {
    if (status == "1") return "启用";
    if (status == "2") return "禁用";
    if (status == "3") return "已删除";
    return status;
}

adminForm::DictUniqueRes sDict::DataUnique(model::Context& ctx, const adminForm::DictDataUniqueReq& req) {
    return {db::Wrapped([&] { return dao::SysDictData.IsUnique(ctx, req.Type, req.Value, req.Id); })};
}

adminForm::DictMaxSortRes sDict::DataMaxSort(model::Context& ctx, const adminForm::DictDataMaxSortReq& req) {
    // Only the highest sort of the type is read. A highest sort of 30 gives 40, and a type without
    // entries counts as 0 and gives 10, which leaves gaps for later entries to be placed between.
    auto top = db::Wrapped([&] { return EntriesOf(ctx, req.Type).OrderDesc(D.Sort).Value<int64_t>(D.Sort); });
    return {static_cast<int>(top.value_or(0)) + 10};
}

void sDict::DataDelete(model::Context& ctx, const adminForm::DictDataDeleteReq& req) {
    // An empty list ends here, before a delete statement is built.
    if (req.Id.empty()) return;
    db::Wrapped([&] { dao::SysDictData.Ctx(ctx).WhereIn(D.Id, Ids(req.Id)).Delete(); });
}

void sDict::DataEdit(model::Context& ctx, const adminForm::DictDataEditReq& req) {
    const entity::SysDictData& row = req.Data;
    if (row.Label.empty()) throw std::runtime_error("字典标签不能为空");
    if (row.Type.empty()) throw std::runtime_error("字典类型不能为空");
    if (row.Value.empty()) throw std::runtime_error("字典键值不能为空");
    // The same check that answers DataUnique, repeated at save time because a caller may not have
    // asked first. The value is checked together with its type.
    if (!db::Wrapped([&] { return dao::SysDictData.IsUnique(ctx, row.Type, row.Value, row.Id); }))
        throw std::runtime_error("字典键值已存在");
    detail::SaveRow(dao::SysDictData.Ctx(ctx), row);
}

entity::SysDictData sDict::DataView(model::Context& ctx, const adminForm::DictDataViewReq& req) {
    return db::Wrapped(
        [&] { return dao::SysDictData.Ctx(ctx).Where(D.Id, req.Id).One<entity::SysDictData>(); });
}

adminForm::DictAttributeRes sDict::Attribute(model::Context& ctx, const adminForm::DictAttributeReq& req) {
    // Reads the entries of the type without paging; the type is the only condition, so the status
    // of an entry does not matter here.
    return db::NullIfEmpty(db::Wrapped(
        [&] { return EntriesOf(ctx, req.Type).OrderBy(kDisplayOrder).All<entity::SysDictData>(); }));
}

adminForm::DictDataListRes sDict::DataList(model::Context& ctx, const adminForm::DictDataListReq& req) {
    auto q = EntriesOf(ctx, req.Type);
    adminForm::DictDataListRes res;
    // The total is taken before the page is applied: 45 entries with a limit of 20 report 45,
    // though the page holds at most 20.
    res.Page = {req.Page.page, req.Page.limit, db::Wrapped([&] { return q.Count(); })};
    res.List = db::NullIfEmpty(db::Wrapped([&] {
        return q.OrderBy(kDisplayOrder).Page(req.Page.page, req.Page.limit).All<entity::SysDictData>();
    }));
    return res;
}

void sDict::TypeExport(model::Context& ctx, const adminForm::DictTypeExportReq& req) {
    const auto& f = req.Filter;
    auto types = db::Wrapped([&] {
        return TypesWhere(ctx, f)
            .OrderBy(kDisplayOrder)
            .Page(f.Page.page, f.Page.limit)
            .All<entity::SysDictType>();
    });
    std::vector<TypeExportRow> rows;
    rows.reserve(types.size());
    for (const auto& t : types)
        rows.push_back({t.Id, t.Name, t.Type, t.Remark, DictStatusText(t.Status), TimeText(t.CreatedAt),
                        TimeText(t.UpdatedAt)});
    // The request id in the name keeps the files of different requests apart.
    utils::ExportToReply(ctx, kTypeExportTitles, rows, "字典类型导出-" + ctx.ReqId);
}

void sDict::TypeDelete(model::Context& ctx, const adminForm::DictTypeDeleteReq& req) {
    if (req.Id.empty()) return;
    // Addresses the type rows alone; entries are deleted through DataDelete, by their own ids.
    db::Wrapped([&] { dao::SysDictType.Ctx(ctx).WhereIn(T.Id, Ids(req.Id)).Delete(); });
}

void sDict::TypeEdit(model::Context& ctx, const adminForm::DictTypeEditReq& req) {
    const entity::SysDictType& row = req.Type;
    if (row.Name.empty()) throw std::runtime_error("字典名称不能为空");
    if (row.Type.empty()) throw std::runtime_error("字典类型不能为空");
    // The type text is what entries refer to, so two types sharing it would also share their
    // entries.
    if (!db::Wrapped([&] { return dao::SysDictType.IsUnique(ctx, row.Type, row.Id); }))
        throw std::runtime_error("字典类型已存在");
    detail::SaveRow(dao::SysDictType.Ctx(ctx), row);
}

adminForm::DictUniqueRes sDict::TypeUnique(model::Context& ctx, const adminForm::DictTypeUniqueReq& req) {
    return {db::Wrapped([&] { return dao::SysDictType.IsUnique(ctx, req.Type, req.Id); })};
}

entity::SysDictType sDict::TypeView(model::Context& ctx, const adminForm::DictTypeViewReq& req) {
    return db::Wrapped(
        [&] { return dao::SysDictType.Ctx(ctx).Where(T.Id, req.Id).One<entity::SysDictType>(); });
}

adminForm::DictTypeListRes sDict::TypeList(model::Context& ctx, const adminForm::DictTypeListReq& req) {
    const auto& f = req.Filter;
    // One filtered query serves both the count and the page, so the total and the list follow the
    // same conditions.
    auto q = TypesWhere(ctx, f);
    adminForm::DictTypeListRes res;
    res.Page = {f.Page.page, f.Page.limit, db::Wrapped([&] { return q.Count(); })};
    res.List = db::NullIfEmpty(db::Wrapped(
        [&] { return q.OrderBy(kDisplayOrder).Page(f.Page.page, f.Page.limit).All<entity::SysDictType>(); }));
    return res;
}

}  // namespace logic::sys
