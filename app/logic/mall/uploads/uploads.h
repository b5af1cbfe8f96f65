// sUploads: attachments over mall_uploads.
#pragma once

#include "app/service/mall/uploads.h"

namespace logic::mall {

class sUploads : public service::mall::IUploads {
public:
    int64_t Add(model::Context& ctx, const entity::MallUploads& row) override;
    void EditGoodId(model::Context& ctx, int64_t goodId, int64_t oldId) override;
    service::mall::UploadList AdminList(model::Context& ctx, int page, int limit, int64_t shopId,
                                        int64_t kind) override;
    entity::MallUploads GetByShopIdAndId(model::Context& ctx, int64_t id) override;
    service::mall::DeletedFile DelFile(model::Context& ctx, int64_t id) override;
};

// The address of a stored file by its storage kind (exposed for the list and its tests).
std::string UploadAddress(const std::string& path, const std::string& ossType, const std::string& aliBucket,
                          const std::string& aliEndpoint, const std::string& tencentReturnUrl);

}  // namespace logic::mall
