// IMallBenefitCode (storefront): the member's promotion codes on the checkout preview. The
// preview calls GetAllProInfo each time it has rebuilt and cached the member's preview.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/dao/checkout.h"
#include "app/dao/mall_order.h"
#include "app/dao/promo.h"
#include "app/model/context.h"
#include "app/model/entity/mall_order_items.h"

namespace service::mall {

// Operate texts.
inline constexpr const char* kPromoUse = "use";
inline constexpr const char* kPromoDel = "del";
// The member's promotion cache lives this long after its last change.
inline constexpr int64_t kPromoCacheSeconds = 86400;

class IMallBenefitCode {
public:
    virtual ~IMallBenefitCode() = default;
    // Applies ("use") or removes ("del") a code on the member's preview of that serial, under
    // the member's promotion lock (CLICK_SPEED_TOO_FAST_ERR, 3013, while another operation holds
    // it). "use" answers this code's detail; "del" answers an empty record. The thresholds'
    // refusals (4018, 4020) come as http::ErrorWithResult carrying the record; 4018 states its
    // amounts in `currency` (the shopper's, named in the record) where the shop has a rate for
    // it, else in the shop's quote currency.
    virtual dao::Promo Operate(model::Context& ctx, const std::string& code, int64_t memberId,
                               const std::string& previewSerialId, int64_t viewId,
                               const std::vector<entity::MallOrderItems>& gifts, const std::string& operate,
                               const std::string& currency = {}) = 0;
    // The member's promotion record for the preview serial, applied again to the freshly cached
    // preview. NO_PREORDER_INFO (3000) without a cached preview, INVALID_PREVIEW_CREDENTIAL
    // (3011) when it is of another serial, NO_CACHE (2400) when the member has no record for
    // the serial (the preview then applies no promotion). The first code that no longer applies
    // is answered; the record keeps the codes before it.
    virtual dao::Promo GetAllProInfo(model::Context& ctx, int64_t memberId,
                                     const std::string& previewSerialId, int64_t viewId) = 0;
    // GetAllProInfo right after the caller cached `preview` (the member's, of that serial) and
    // read `record` with it (preorder::Cache::SetPreviewCredentialAndGetPromo: none where the
    // member has no record for the serial): neither is read again. Without an own version,
    // GetAllProInfo.
    virtual dao::Promo GetAllProInfoOnCached(model::Context& ctx, int64_t memberId,
                                             const std::string& previewSerialId, int64_t viewId,
                                             const dao::OrderComponent& preview,
                                             const std::optional<dao::Promo>& record) {
        (void)preview;
        (void)record;
        return GetAllProInfo(ctx, memberId, previewSerialId, viewId);
    }
    // Before orders are placed: each cached code still exists (4010), the preview is there
    // (3000), the code is open (4011), not expired (4012), meant for the member (4025) and has
    // uses left (2201, 4026, 4027). NO_CACHE (2400) when the member applied no code.
    virtual void PlaceOrderCheckPromo(model::Context& ctx, int64_t memberId,
                                      const std::string& previewSerialId) = 0;
    // PlaceOrderCheckPromo on the record the request's preview read and applied (null when it
    // found none: NO_CACHE), which is not read again. Without an own version,
    // PlaceOrderCheckPromo.
    virtual void PlaceOrderCheckApplied(model::Context& ctx, int64_t memberId,
                                        const std::string& previewSerialId, const dao::Promo* applied) {
        (void)applied;
        PlaceOrderCheckPromo(ctx, memberId, previewSerialId);
    }
    // "use": logs the codes of `applied` (the member's cache when null) of the order's shop for
    // one placed order and takes one use of each, in the caller's transaction; a code without
    // uses left is BENEFIT_CODE_USED_UP_ERROR (4027) and writes nothing. "del": deletes the
    // order's logs and gives back one use per log row it deleted (a repeated "del" gives back
    // nothing more). A use count of -1 (unlimited) is never changed.
    virtual void PromoLog(model::Context& ctx, const std::string& operate, int64_t memberId,
                          const dao::Order& order, const dao::Promo* applied = nullptr) = 0;
};

IMallBenefitCode& MallBenefitCode();
void RegisterMallBenefitCode(std::shared_ptr<IMallBenefitCode> impl);

}  // namespace service::mall
