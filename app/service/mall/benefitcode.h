// IMallBenefitCode (storefront): the member's promotion codes on the checkout preview. The
// preview calls GetAllProInfo each time it has rebuilt and cached the member's preview.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "app/dao/promo.h"
#include "app/model/context.h"

namespace service::mall {

class IMallBenefitCode {
public:
    virtual ~IMallBenefitCode() = default;
    // The member's promotion record for the preview serial, applied again to the freshly cached
    // preview. NO_PREORDER_INFO (3000) without a cached preview, INVALID_PREVIEW_CREDENTIAL
    // (3011) when it is of another serial, NO_CACHE (2400) when the member has no record for
    // the serial (the preview then applies no promotion).
    virtual dao::Promo GetAllProInfo(model::Context& ctx, int64_t memberId,
                                     const std::string& previewSerialId, int64_t viewId) = 0;
};

IMallBenefitCode& MallBenefitCode();
void RegisterMallBenefitCode(std::shared_ptr<IMallBenefitCode> impl);

}  // namespace service::mall
