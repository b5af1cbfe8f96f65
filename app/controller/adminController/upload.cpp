#include "app/controller/adminController/upload.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <stdexcept>

#include "app/controller/adminController/base.h"
#include "app/service/mall/uploads.h"
#include "app/service/oss/oss.h"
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
            if (f.field == "file") {
                file = &f;
                break;
            }
    }
    if (!file) throw std::runtime_error("请选择需要上传的文件");
    std::string ext = AcceptedExtension(file->filename);
    if (ext.empty()) throw xerror::Error(1, "UPLOAD_FILE_TYPE_REFUSED");
    std::string name = utility::NewReqId() + "." + ext;
    auto now = utility::DateTime::Now();
    std::string key = "tarvo/" + std::to_string(userId) + "/" + now.FormatDate() + "/" + name;
    auto stored = oss::Upload(ctx, file->data, key, name);

    entity::MallUploads row;
    row.GoodId = req.good_id > 0 ? req.good_id : req.tmp_id;
    row.ShopId = shopId;
    row.UserId = userId;
    row.Name = name;
    row.Path = stored.type == oss::kLocal ? stored.location : key;
    row.ContentType = file->contentType;
    row.RealName = file->filename;
    row.OssType = stored.type;
    row.CreateTime = now;
    return {service::mall::Uploads().Add(ctx, row), stored.location};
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
