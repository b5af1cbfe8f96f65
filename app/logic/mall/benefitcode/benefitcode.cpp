#include "app/logic/mall/benefitcode/benefitcode.h"

#include <exception>
#include <string>

#include "app/domain/orderdomain/preorder/cache.h"
#include "utility/logger.h"
#include "xerror/xerror.h"

namespace logic::mall {

dao::Promo sMallBenefitCode::GetAllProInfo(model::Context& ctx, int64_t memberId,
                                           const std::string& previewSerialId, int64_t /*viewId*/) {
    preorder::Cache cache(ctx);
    dao::OrderComponent preview;
    try {
        preview = cache.GetPreviewCredential(memberId);
    } catch (const std::exception&) {
        throw xerror::NO_PREORDER_INFO;
    }
    if (preview.PreviewSerialId != previewSerialId) throw xerror::INVALID_PREVIEW_CREDENTIAL;
    // GetPromo answers every failure of its read, and a record of another serial, as NO_CACHE.
    dao::Promo record = cache.GetPromo(memberId, previewSerialId);
    // Interim: applying the stored codes again (through Operate and the promotion rules) comes
    // with the promotion-code operations. Until then a stored record is not applied: the
    // preview goes on without promotions and the record stays as it is.
    utility::Error("GetAllProInfo: promotion codes are not applied again yet; member " +
                   std::to_string(memberId) + ", serial " + previewSerialId + ", " +
                   std::to_string(record.PromoDetails.size()) + " code(s)");
    throw xerror::NO_CACHE;
}

}  // namespace logic::mall
