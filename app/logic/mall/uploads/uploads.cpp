/*
 * Records uploaded files as database rows, lists them for a shop and turns stored paths into
 * addresses. The rows keep the bare path and the storage kind; AdminList combines these with the
 * current storage settings through UploadAddress on each listing. Deletion goes through
 * GetByShopIdAndId, so it is limited to the shop of the request's context.
 */
#include "app/logic/mall/uploads/uploads.h"

#include <stdexcept>

#include "app/com/comcontext.h"
#include "app/dao/mall_goods.h"
#include "app/dao/mall_uploads.h"
#include "app/service/admin/config.h"
#include "app/service/oss/oss.h"
#include "db/error.h"

namespace logic::mall {

// An unrecognised storage kind returns the path unchanged; only the local kind goes through
// LocalAddress.
std::string UploadAddress(const std::string& path, const std::string& ossType, const std::string& aliBucket,
                          const std::string& aliEndpoint, const std::string& tencentReturnUrl) {
    if (ossType == oss::kAliOss) return "https://" + aliBucket + "." + aliEndpoint + "/" + path;
    if (ossType == oss::kTencentOss) return tencentReturnUrl + "/" + path;
    if (ossType != oss::kLocal) return path;
    return oss::LocalAddress(path);
}

int64_t sUploads::Add(model::Context& ctx, const entity::MallUploads& row) {
    const auto& c = dao::MallUploads.Columns();
    return dao::MallUploads.Ctx(ctx).InsertAndGetId(
        db::Data{{c.GoodId, row.GoodId},
                 {c.ShopId, row.ShopId},
                 {c.UserId, row.UserId},
                 {c.Name, row.Name},
                 {c.Path, row.Path},
                 {c.ContentType, row.ContentType},
                 {c.RealName, row.RealName},
                 {c.OssType, row.OssType},
                 {c.CreateTime, row.CreateTime.value_or(utility::DateTime::Now())}});
}

// Moves the uploads filed under oldId to goodId, within the shop that owns the good. If the good
// does not exist, nothing changes and no error is raised.
void sUploads::EditGoodId(model::Context& ctx, int64_t goodId, int64_t oldId) {
    auto goods = dao::MallGoods.GetGoodsInfoByGoodsId(ctx, goodId);
    if (!goods) return;
    const auto& c = dao::MallUploads.Columns();
    dao::MallUploads.Ctx(ctx)
        .Where(c.GoodId, oldId)
        .Where(c.ShopId, goods->ShopId)
        .Update(db::Data{{c.GoodId, goodId}});
}

service::mall::UploadList sUploads::AdminList(model::Context& ctx, int page, int limit, int64_t shopId,
                                              int64_t kind) {
    auto setting = service::admin::Config().Oss(ctx);
    if (!setting.ok()) throw std::runtime_error(setting.error);
    adminForm::SysOssConfig cfg = setting.value.value_or(adminForm::SysOssConfig{});
    const auto& c = dao::MallUploads.Columns();
    auto q = dao::MallUploads.Ctx(ctx).Where(c.ShopId, shopId);
    // 11 selects GoodId values above 10, other positive kinds match GoodId exactly, and 0 or less
    // applies no filter. So 3 lists rows with GoodId 3, and 11 lists those with 11, 12 and up.
    if (kind == 11) {
        q = q.WhereGT(c.GoodId, 10);
    } else if (kind > 0) {
        q = q.Where(c.GoodId, kind);
    }
    service::mall::UploadList out;
    // Counted before Page is applied, so the total covers all pages.
    out.Total = q.Count();
    out.List = q.OrderDesc(c.Id).Page(page, limit).All<entity::MallUploads>();
    for (auto& u : out.List)
        u.Path = UploadAddress(u.Path, u.OssType, cfg.AliOss.Bucket, cfg.AliOss.Endpoint,
                               cfg.TencentOss.ReturnUrl);
    return out;
}

entity::MallUploads sUploads::GetByShopIdAndId(model::Context& ctx, int64_t id) {
    const auto& c = dao::MallUploads.Columns();
    auto row = db::Mapped([&] {
        return dao::MallUploads.Ctx(ctx)
            .Where(c.Id, id)
            .Where(c.ShopId, comContext::GetShopId(ctx))
            .First<entity::MallUploads>();
    });
    // An upload of another shop gives the same error as an id that does not exist.
    if (!row) throw std::runtime_error("未找到附件信息");
    return *row;
}

// Removes only the row. The path and storage kind are returned so that the caller can deal with
// the stored file.
service::mall::DeletedFile sUploads::DelFile(model::Context& ctx, int64_t id) {
    auto row = GetByShopIdAndId(ctx, id);
    dao::MallUploads.Ctx(ctx).Where(dao::MallUploads.Columns().Id, row.Id).Delete();
    return {row.Path, row.OssType};
}

}  // namespace logic::mall
