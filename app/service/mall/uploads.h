// IUploads: the files a shop uploaded from the console (attachment library, decoration,
// category and goods images), recorded with where the object storage put them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/model/context.h"
#include "app/model/entity/mall_uploads.h"

namespace service::mall {

struct UploadList {
    std::vector<entity::MallUploads> List;  // path turned into an address
    int64_t Total = 0;
};

struct DeletedFile {
    std::string Path;
    std::string OssType;
};

class IUploads {
public:
    virtual ~IUploads() = default;
    virtual int64_t Add(model::Context& ctx, const entity::MallUploads& row) = 0;
    // Re-points the attachments of the old (temporary) id to the goods, within the goods' shop.
    virtual void EditGoodId(model::Context& ctx, int64_t goodId, int64_t oldId) = 0;
    // The shop's attachments newest first: kind 11 every goods attachment (good_id above 10),
    // another kind above 0 that good_id, 0 or less every kind.
    virtual UploadList AdminList(model::Context& ctx, int page, int limit, int64_t shopId, int64_t kind) = 0;
    // The caller's shop's attachment; "未找到附件信息" when there is none.
    virtual entity::MallUploads GetByShopIdAndId(model::Context& ctx, int64_t id) = 0;
    // Deletes the caller's shop's attachment row; answers where its file is.
    virtual DeletedFile DelFile(model::Context& ctx, int64_t id) = 0;
};

IUploads& Uploads();
void RegisterUploads(std::shared_ptr<IUploads> impl);

}  // namespace service::mall
