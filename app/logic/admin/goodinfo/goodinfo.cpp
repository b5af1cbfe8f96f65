#include "app/logic/admin/goodinfo/goodinfo.h"

#include <map>
#include <stdexcept>

#include "app/dao/mall_good_info_values.h"
#include "app/dao/mall_good_infos.h"
#include "app/dao/mall_scats.h"
#include "db/error.h"

namespace logic::admin {
namespace {

// The row found by the key, or the plain message when there is none or the read fails.
template <class R, class D>
R OneOrMessage(model::Context& ctx, const D& dao, std::string_view column, int64_t id, const char* message) {
    std::optional<R> row;
    try {
        row = dao.Ctx(ctx).Where(column, id).template First<R>();
    } catch (const db::DbError&) {
        row.reset();
    }
    if (!row) throw std::runtime_error(message);
    return *row;
}

}  // namespace

std::vector<entity::MallScats> sScats::List(model::Context& ctx) {
    return dao::MallScats.Ctx(ctx).All<entity::MallScats>();
}

entity::MallScats sScats::GetByCid(model::Context& ctx, int64_t cid) {
    return OneOrMessage<entity::MallScats>(ctx, dao::MallScats, dao::MallScats.Columns().Cid, cid,
                                           "标准类目不存在");
}

int64_t sGoodInfos::Add(model::Context& ctx, const entity::MallGoodInfos& row) {
    service::admin::Scats().GetByCid(ctx, row.Cid);
    const auto& c = dao::MallGoodInfos.Columns();
    if (row.InfoId <= 0) {
        return dao::MallGoodInfos.Ctx(ctx).InsertAndGetId(db::Data{{c.Cid, row.Cid}, {c.Name, row.Name}});
    }
    GetByInfoId(ctx, row.InfoId);
    dao::MallGoodInfos.Ctx(ctx)
        .Where(c.InfoId, row.InfoId)
        .Update(db::Data{{c.Name, row.Name}, {c.Cid, row.Cid}});
    return row.InfoId;
}

std::vector<entity::MallGoodInfos> sGoodInfos::GetAllByCid(model::Context& ctx, int64_t cid) {
    return dao::MallGoodInfos.Ctx(ctx)
        .Where(dao::MallGoodInfos.Columns().Cid, cid)
        .All<entity::MallGoodInfos>();
}

entity::MallGoodInfos sGoodInfos::GetByInfoId(model::Context& ctx, int64_t infoId) {
    return OneOrMessage<entity::MallGoodInfos>(ctx, dao::MallGoodInfos, dao::MallGoodInfos.Columns().InfoId,
                                               infoId, "标准类目参数不存在");
}

void sGoodInfos::DeleteByInfoId(model::Context& ctx, int64_t infoId) {
    GetByInfoId(ctx, infoId);
    dao::MallGoodInfos.Ctx(ctx).Where(dao::MallGoodInfos.Columns().InfoId, infoId).Delete();
}

void sGoodInfoValues::Add(model::Context& ctx, const std::vector<entity::MallGoodInfoValues>& rows) {
    if (rows.empty()) return;
    dao::MallGoodInfoValues.Ctx(ctx).Upsert(rows);
}

std::vector<service::admin::GoodInfosDetail> sGoodInfoValues::GetAllByGoodId(model::Context& ctx,
                                                                             int64_t goodId) {
    const auto& vc = dao::MallGoodInfoValues.Columns();
    auto values = dao::MallGoodInfoValues.Ctx(ctx).Where(vc.GoodId, goodId).All<entity::MallGoodInfoValues>();
    std::vector<service::admin::GoodInfosDetail> out;
    if (values.empty()) return out;
    std::vector<int64_t> ids;
    for (const auto& v : values) ids.push_back(v.InfoId);
    const auto& ic = dao::MallGoodInfos.Columns();
    std::map<int64_t, entity::MallGoodInfos> infos;
    for (auto& i : dao::MallGoodInfos.Ctx(ctx).WhereIn(ic.InfoId, ids).All<entity::MallGoodInfos>())
        infos.emplace(i.InfoId, std::move(i));
    for (auto& v : values) {
        auto it = infos.find(v.InfoId);
        if (it == infos.end()) continue;  // the parameter is gone
        out.push_back({it->second.Cid, it->second.Name, std::move(v)});
    }
    return out;
}

void sGoodInfoValues::DeleteByGoodIdInfoId(model::Context& ctx, int64_t goodId, int64_t infoId) {
    GetByGoodIdInfoId(ctx, goodId, infoId);
    const auto& vc = dao::MallGoodInfoValues.Columns();
    dao::MallGoodInfoValues.Ctx(ctx).Where(vc.GoodId, goodId).Where(vc.InfoId, infoId).Delete();
}

void sGoodInfoValues::DeleteByGoodId(model::Context& ctx, int64_t goodId) {
    dao::MallGoodInfoValues.Ctx(ctx).Where(dao::MallGoodInfoValues.Columns().GoodId, goodId).Delete();
}

std::optional<entity::MallGoodInfoValues> sGoodInfoValues::GetByGoodIdInfoId(model::Context& ctx,
                                                                             int64_t goodId, int64_t infoId) {
    const auto& vc = dao::MallGoodInfoValues.Columns();
    return db::Mapped([&] {
        return dao::MallGoodInfoValues.Ctx(ctx)
            .Where(vc.GoodId, goodId)
            .Where(vc.InfoId, infoId)
            .First<entity::MallGoodInfoValues>();
    });
}

}  // namespace logic::admin
