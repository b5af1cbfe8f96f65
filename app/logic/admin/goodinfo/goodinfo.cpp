/*
 * Stores and reads the standard categories, the parameters each category defines and the values
 * goods give to those parameters. Single-row reads of categories and parameters go through one
 * helper that turns both a missing row and a database error into a plain message. Saving a
 * parameter first checks its category, and updating or deleting one first checks that its row
 * exists. Values are upserted as a batch and read back joined with their parameters.
 */
#include "app/logic/admin/goodinfo/goodinfo.h"

#include <stdexcept>
#include <string>
#include <tuple>

#include "app/dao/mall_good_info_values.h"
#include "app/dao/mall_good_infos.h"
#include "app/dao/mall_scats.h"
#include "db/error.h"
#include "db/result.h"
#include "utility/record/record.h"

namespace logic::admin {
namespace {

// The row found by the key, or the plain message when there is none or the read fails.
template <class R, class D>
R OneOrMessage(model::Context& ctx, const D& dao, std::string_view column, int64_t id, const char* message) {
    // Stays empty on two paths, no matching row and a failed read, so a single check below covers
    // both.
    std::optional<R> row;
    try {
        // The template keyword is required because the type of dao depends on D; without it the <
        // would parse as a comparison.
        row = dao.Ctx(ctx).Where(column, id).template First<R>();
    } catch (const db::DbError&) {
        // Only database errors are folded into the not-found case; other exceptions pass through
        // to the caller.
        row.reset();
    }
    if (!row) throw std::runtime_error(message);
    return *row;
}

// The parameter columns of a value joined with its parameter.
struct InfoOfValue {
    int64_t Cid = 0;
    std::string Name;
    // The names must match the aliases cid and name that GetAllByGoodId selects, since ScanOne
    // fills the struct through them.
    static constexpr auto fields = std::tuple{
        rec::Field{"cid", &InfoOfValue::Cid},
        rec::Field{"name", &InfoOfValue::Name},
    };
};

}  // namespace

std::vector<entity::MallScats> sScats::List(model::Context& ctx) {
    return dao::MallScats.Ctx(ctx).All<entity::MallScats>();
}

// Throws instead of returning an empty row, so callers can use it purely as an existence check, as
// sGoodInfos::Add does.
entity::MallScats sScats::GetByCid(model::Context& ctx, int64_t cid) {
    return OneOrMessage<entity::MallScats>(ctx, dao::MallScats, dao::MallScats.Columns().Cid, cid,
                                           "标准类目不存在");
}

// InfoId chooses between insert and update: 0 or less inserts and returns the generated id, while
// 7 updates row 7 and returns 7.
int64_t sGoodInfos::Add(model::Context& ctx, const entity::MallGoodInfos& row) {
    // Run for its exception alone: a parameter is not written under a category that can't be
    // found.
    service::admin::Scats().GetByCid(ctx, row.Cid);
    const auto& c = dao::MallGoodInfos.Columns();
    if (row.InfoId <= 0) {
        return dao::MallGoodInfos.Ctx(ctx).InsertAndGetId(db::Data{{c.Cid, row.Cid}, {c.Name, row.Name}});
    }
    // An update with an unknown InfoId would match no row and still return that id, so a missing
    // row has to throw first.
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

// Touches only the parameter's own row, after GetByInfoId has thrown for an unknown id.
void sGoodInfos::DeleteByInfoId(model::Context& ctx, int64_t infoId) {
    GetByInfoId(ctx, infoId);
    dao::MallGoodInfos.Ctx(ctx).Where(dao::MallGoodInfos.Columns().InfoId, infoId).Delete();
}

void sGoodInfoValues::Add(model::Context& ctx, const std::vector<entity::MallGoodInfoValues>& rows) {
    // With no rows there is nothing to build a statement from, so an empty batch is a no-op.
    if (rows.empty()) return;
    dao::MallGoodInfoValues.Ctx(ctx).Upsert(rows);
}

std::vector<service::admin::GoodInfosDetail> sGoodInfoValues::GetAllByGoodId(model::Context& ctx,
                                                                             int64_t goodId) {
    // The values with their parameters in one read, in parameter order; a value whose
    // parameter is gone has no row.
    db::Result rows = dao::MallGoodInfoValues.Ctx(ctx)
                          .As("v")
                          .InnerJoin(dao::MallGoodInfos.Meta(), "i", "i.info_id = v.info_id")
                          .Fields("v.*, i.cid AS cid, i.name AS name")
                          .Where("v.good_id", goodId)
                          .OrderAsc("v.info_id")
                          .Select();
    std::vector<service::admin::GoodInfosDetail> out;
    out.reserve(rows.Rows());
    for (size_t i = 0; i < rows.Rows(); ++i) {
        service::admin::GoodInfosDetail d;
        InfoOfValue info;
        // Each joined row is scanned twice: the parameter's columns go into info and the v.*
        // columns into the value entity.
        db::ScanOne(rows, i, info);
        db::ScanOne(rows, i, d.Value);
        d.cid = info.Cid;
        d.name = std::move(info.Name);
        out.push_back(std::move(d));
    }
    return out;
}

void sGoodInfoValues::DeleteByGoodIdInfoId(model::Context& ctx, int64_t goodId, int64_t infoId) {
    GetByGoodIdInfoId(ctx, goodId, infoId);
    const auto& vc = dao::MallGoodInfoValues.Columns();
    // Both conditions apply together, so the goods keeps the values of its other parameters.
    dao::MallGoodInfoValues.Ctx(ctx).Where(vc.GoodId, goodId).Where(vc.InfoId, infoId).Delete();
}

// sGoods::Add calls this before it writes the new set of values, so that an update replaces the
// old set.
void sGoodInfoValues::DeleteByGoodId(model::Context& ctx, int64_t goodId) {
    dao::MallGoodInfoValues.Ctx(ctx).Where(dao::MallGoodInfoValues.Columns().GoodId, goodId).Delete();
}

// A missing pair gives an empty optional, unlike the lookups of categories and parameters, which
// throw.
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
