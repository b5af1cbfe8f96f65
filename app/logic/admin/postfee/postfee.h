// sPostfee (console): freight templates and carry modes over mall_fare_template,
// mall_carry_mode and mall_carry_sub_mode.
#pragma once

#include "app/service/admin/postfee.h"

namespace logic::admin {

// Console side of the IPostfee interface. Each method overrides one declared there, so a changed
// signature must change in both places or the override no longer compiles. The class declares no
// data members: the context comes with each call, and the shop id or filter too where one is
// needed.
class sPostfee : public service::admin::IPostfee {
public:
    service::admin::PostfeePage<entity::MallFareTemplate> List(
        model::Context& ctx, const service::admin::PostfeeListFilter& filter) override;
    // Takes the whole list of countries in one call and answers with a text and a flag together,
    // the text first.
    std::pair<std::string, bool> Contains(model::Context& ctx, int64_t shopId,
                                          const std::vector<std::string>& countries) override;
    int64_t Add(model::Context& ctx, int64_t shopId, const entity::MallFareTemplate& tpl) override;
    entity::MallFareTemplate GetTemplateByFareId(model::Context& ctx, int64_t fareId) override;
    int64_t ModeAdd(model::Context& ctx, int64_t shopId, const service::admin::PostfeeModeInp& in) override;
    entity::MallCarryMode GetModeByCarryId(model::Context& ctx, int64_t carryId) override;
    service::admin::PostfeePage<dao::ModeListContent> ModeList(
        model::Context& ctx, const service::admin::PostfeeModeListFilter& filter) override;
    std::vector<std::vector<std::string>> GetCountryByShopId(model::Context& ctx, int64_t shopId) override;
    int64_t ReturnFareId(model::Context& ctx, int64_t shopId, const std::string& country) override;
};

}  // namespace logic::admin
