// sMallBenefitCode (storefront): the member's promotion codes on the checkout preview.
#pragma once

#include "app/service/mall/benefitcode.h"

namespace logic::mall {

// Works on the promotion codes of a member's checkout preview, which most calls find by member id
// and preview serial id. Operate and the two GetAllProInfo calls hand back a dao::Promo, while the
// order checks return nothing, so a caller has no result to test.
class sMallBenefitCode : public service::mall::IMallBenefitCode {
public:
    // The default of `currency` is picked by the static type at the call: through the interface
    // its own default counts, so keep the two equal.
    dao::Promo Operate(model::Context& ctx, const std::string& code, int64_t memberId,
                       const std::string& previewSerialId, int64_t viewId,
                       const std::vector<entity::MallOrderItems>& gifts, const std::string& operate,
                       const std::string& currency = {}) override;
    dao::Promo GetAllProInfo(model::Context& ctx, int64_t memberId, const std::string& previewSerialId,
                             int64_t viewId) override;
    // The caller has read preview and record beforehand. An empty `record` still counts as read,
    // unlike the null `read` pointer that Reapply can take.
    dao::Promo GetAllProInfoOnCached(model::Context& ctx, int64_t memberId, const std::string& previewSerialId,
                                     int64_t viewId, const dao::OrderComponent& preview,
                                     const std::optional<dao::Promo>& record) override;
    void PlaceOrderCheckPromo(model::Context& ctx, int64_t memberId,
                              const std::string& previewSerialId) override;
    void PlaceOrderCheckApplied(model::Context& ctx, int64_t memberId, const std::string& previewSerialId,
                                const dao::Promo* applied) override;
    void PromoLog(model::Context& ctx, const std::string& operate, int64_t memberId, const dao::Order& order,
                  const dao::Promo* applied) override;

private:
    // GetAllProInfo; the cached preview and the record are read only without `preview` and
    // `read` in hand.
    dao::Promo Reapply(model::Context& ctx, int64_t memberId, const std::string& previewSerialId, int64_t viewId,
                       const dao::OrderComponent* preview, const std::optional<dao::Promo>* read);
};

}  // namespace logic::mall
