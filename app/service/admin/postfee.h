// IPostfee (console): a shop's freight templates (the countries each serves) and their carry
// modes (how each way of shipping is priced, optionally by interval conditions).
//
// The platform shop's (id 1) templates and modes price shipping for every shop at checkout, so
// only the administrator (role 1) saves them; anyone else gets NO_PERMISSION. Within one shop a
// country belongs to at most one template: saves of one shop run one at a time (the shop's row
// is locked for the save) and refuse a country another template of the shop lists.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/dao/postfee.h"
#include "app/model/context.h"
#include "app/model/entity/mall_carry_mode.h"
#include "app/model/entity/mall_fare_template.h"

namespace service::admin {

struct PostfeeListFilter {
    int64_t Page = 1;
    int64_t Limit = 10;
    int64_t ShopId = 0;
    int64_t FareId = 0;  // above 0: only that template
};

struct PostfeeModeListFilter {
    int64_t Page = 1;
    int64_t Limit = 10;
    int64_t ShopId = 0;
    int64_t FareId = 0;   // above 0: only that template's modes
    int64_t CarryId = 0;  // not used
};

// A carry mode save as the console sends it: the mode's columns (the amounts already read from
// their texts) and the JSON list text of its interval conditions.
struct PostfeeModeInp {
    entity::MallCarryMode Mode;
    std::string CarrySubMode;
};

template <class T>
struct PostfeePage {
    std::vector<T> List;
    int64_t Total = 0;
};

class IPostfee {
public:
    virtual ~IPostfee() = default;
    // The shop's templates (only the one fare id when above 0), newest fare_id first, one page.
    // Database failures: "sql执行异常: <database text>".
    virtual PostfeePage<entity::MallFareTemplate> List(model::Context& ctx,
                                                       const PostfeeListFilter& filter) = 0;
    // The first of the countries (in list order) that some template of the shop lists; a shop
    // whose regions cannot be read counts as listing none.
    virtual std::pair<std::string, bool> Contains(model::Context& ctx, int64_t shopId,
                                                  const std::vector<std::string>& countries) = 0;
    // Creates (fare_id 0 or less) or edits a template of the shop; answers its fare id.
    // FARE_TEMPLATE_NAME_IS_NOT_NULL, REGION_IS_NOT_NULL, "解析配送国家出错" for a region that
    // is not a JSON list of texts, FARE_TEMPLATE_DATA_IS_NULL for a template of no or another
    // shop, REGION_COUNTRY_IS_NOT_REPEAT when another template of the shop lists one of its
    // countries, "解析配送范围出错" when another template's stored region does not decode.
    // A failed save writes nothing.
    virtual int64_t Add(model::Context& ctx, int64_t shopId, const entity::MallFareTemplate& tpl) = 0;
    // The template of that fare id (any shop); none or a failed read: "运费模板数据为空".
    virtual entity::MallFareTemplate GetTemplateByFareId(model::Context& ctx, int64_t fareId) = 0;
    // Creates (carry_id 0 or less) or edits a carry mode of the shop and, with the extra
    // condition on, replaces its interval conditions; answers its carry id. Every check runs
    // before the first write and the save is one transaction: a failure writes nothing.
    virtual int64_t ModeAdd(model::Context& ctx, int64_t shopId, const PostfeeModeInp& in) = 0;
    // The carry mode of that id (any shop); none: "运费方式数据为空".
    virtual entity::MallCarryMode GetModeByCarryId(model::Context& ctx, int64_t carryId) = 0;
    // The shop's modes (only the one fare id's when above 0), fare_id descending, one page, each
    // with its interval conditions. Database failures: "sql执行异常: <database text>".
    virtual PostfeePage<dao::ModeListContent> ModeList(model::Context& ctx,
                                                       const PostfeeModeListFilter& filter) = 0;
    // One country list per template of the shop; a region that is not a JSON list of texts
    // fails with the decoding error.
    virtual std::vector<std::vector<std::string>> GetCountryByShopId(model::Context& ctx, int64_t shopId) = 0;
    // The template of the shop whose region lists the country exactly, the lowest fare_id when
    // several do; 0 when none does. A failed read or a region that does not decode fails.
    virtual int64_t ReturnFareId(model::Context& ctx, int64_t shopId, const std::string& country) = 0;
};

IPostfee& Postfee();
void RegisterPostfee(std::shared_ptr<IPostfee> impl);

// Of templates (fare id and countries, in fare_id order) the one whose countries list the
// country exactly, the lowest fare_id when several do; 0 when none does. Logs every template's
// countries first.
int64_t ChooseFareId(const std::vector<std::pair<int64_t, std::vector<std::string>>>& regions,
                     const std::string& country);

}  // namespace service::admin
