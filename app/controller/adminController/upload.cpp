#include "app/controller/adminController/upload.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <optional>
#include <stdexcept>

#include "app/controller/adminController/base.h"
#include "app/dao/mall_goods.h"
#include "app/service/mall/uploads.h"
#include "app/service/oss/oss.h"
#include "db/error.h"
#include "internal/http/request.h"
#include "utility/datetime.h"
#include "utility/guid.h"
#include "xerror/xerror.h"

namespace adminController {
namespace {

// Types a browser shows as what they are; markup and scripts (html, svg, js ...) are not among them.
constexpr std::array<std::string_view, 15> kAccepted{"jpg", "jpeg", "png", "gif",  "webp",
                                                     "bmp", "mp4",  "pdf", "txt",  "csv",
                                                     "xls", "xlsx", "doc", "docx", "zip"};

// Characters of a UTF-8 text (a byte that does not continue a character starts one).
size_t Characters(std::string_view text) {
    return static_cast<size_t>(std::count_if(
        text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// Widths of the mall_uploads columns that take the sender's texts.
constexpr size_t kRealNameChars = 255;
constexpr size_t kContentTypeChars = 128;

// Owner ids up to this one are kinds (attachment library, shop decoration, goods category).
constexpr int64_t kLastKind = 10;

// The shop of the goods; none when there is no such goods.
std::optional<int64_t> GoodsShop(model::Context& ctx, int64_t goodId) {
    const auto& c = dao::MallGoods.Columns();
    return db::Mapped(
        [&] { return dao::MallGoods.Ctx(ctx).Where(c.GoodId, goodId).Fields(c.ShopId).Value<int64_t>(); });
}

}  // namespace

std::string AcceptedExtension(std::string_view fileName) {
    auto dot = fileName.rfind('.');
    if (dot == std::string_view::npos) return {};
    std::string ext(fileName.substr(dot + 1));
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    if (std::find(kAccepted.begin(), kAccepted.end(), ext) == kAccepted.end()) return {};
    return ext;
}

adminForm::UploadFileRes upload::File(model::Context& ctx, const adminForm::UploadFileReq& req) {
    int64_t userId = GetUserId(ctx);
    int64_t shopId = GetShopId(ctx);
    const http::UploadFile* file = nullptr;
    if (ctx.Request) {
        for (const auto& f : ctx.Request->Files())
            if (f.field == adminForm::UploadFileReq::fileField) {
                file = &f;
                break;
            }
    }
    if (!file) throw std::runtime_error("请选择需要上传的文件");
    int64_t goodId = req.good_id > 0 ? req.good_id : req.tmp_id;
    // Above 10 the id is a goods of this shop, or the temporary id of one not saved yet: a goods
    // of another shop answers as a missing one.
    if (goodId > kLastKind && GoodsShop(ctx, goodId).value_or(shopId) != shopId) throw xerror::NO_GOODS_INFO;
    std::string ext = AcceptedExtension(file->filename);
    if (ext.empty()) throw xerror::Error(1, "UPLOAD_FILE_TYPE_REFUSED");
    // Refused before anything is stored: a row that cannot hold the texts leaves no file.
    if (Characters(file->filename) > kRealNameChars) throw xerror::REQUEST_PARAMETER_WRONG;
    if (Characters(file->contentType) > kContentTypeChars) throw xerror::REQUEST_PARAMETER_WRONG;
    std::string name = utility::NewReqId() + "." + ext;
    auto now = utility::DateTime::Now();
    std::string key = "tarvo/" + std::to_string(userId) + "/" + now.FormatDate() + "/" + name;
    auto stored = oss::Upload(ctx, file->data, key, name);

    entity::MallUploads row;
    row.GoodId = goodId;
    row.ShopId = shopId;
    row.UserId = userId;
    row.Name = name;
    row.Path = stored.type == oss::kLocal ? stored.location : key;
    row.ContentType = file->contentType;
    row.RealName = file->filename;
    row.OssType = stored.type;
    row.CreateTime = now;
    int64_t id = 0;
    try {
        id = service::mall::Uploads().Add(ctx, row);
    } catch (...) {
        // No row, no file: a stored file without its row would stay served.
        try {
            oss::Delete(ctx, stored.type == oss::kLocal ? stored.location : key, stored.type);
        } catch (const std::exception&) {
        }
        throw;
    }
    return {id, stored.location};
}

adminForm::UploadListRes upload::List(model::Context& ctx, const adminForm::UploadListReq& req) {
    auto page =
        service::mall::Uploads().AdminList(ctx, req.Page.page, req.Page.limit, GetShopId(ctx), req.good_id);
    return {std::move(page.List), {req.Page.page, req.Page.limit, page.Total}};
}

void upload::Delete(model::Context& ctx, const adminForm::UploadDeleteReq& req) {
    GetShopId(ctx);
    auto gone = service::mall::Uploads().DelFile(ctx, req.upload_id);
    oss::Delete(ctx, gone.Path, gone.OssType);
}

}  // namespace adminController
