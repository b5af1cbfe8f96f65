// Requests and replies of the console's promotion codes (/admin/benefit_code/...). Every call acts
// in the caller's shop.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "app/dao/benefit_code.h"
#include "app/form/common.h"
#include "utility/datetime.h"
#include "utility/record/record.h"

namespace adminForm {

// A code with its condition, lists and banner settings; the lists are JSON texts.
struct BenefitCodeAddReq {
    static constexpr rec::Route route{"/benefit_code/add", "POST", "benefit_code", "添加折扣码"};
    std::string ActivityName;
    std::string ActivityDesc;
    std::string PromotionCode;
    // Selects how BenefitCondition is read: 1 takes a percentage off, 2 a fixed amount, 3 gives
    // items free, 4 waives shipping. A new type needs the rule below extended too.
    int32_t BenefitType = 0;
    // JSON text for the threshold. {"type":0,"minThreshold":5000} asks for goods worth 50.00 in
    // the shop's quote currency, since the number is in cents; {"type":1,"minThreshold":3} asks
    // for three items.
    std::string BenefitEvent;
    // JSON text whose shape depends on BenefitType. For type 1, 20 percent off is
    // {"discount":80,"off_percent":20}, the two adding up to 100; for type 2,
    // {"benefit_amount":500} takes off 5.00.
    std::string BenefitCondition;
    int32_t EffectScopeType = 0;
    std::string EffectScopeGoodsList;
    int32_t TargetUserType = 0;
    std::string TargetUserInfoList;
    int32_t ActivityStatus = 0;
    int32_t OverlayAutoDiscounts = 0;
    int32_t OverlayDiscountCode = 0;
    int32_t PrerequisiteShippingPriceRange = 0;
    // "all" or "entitled". Only free shipping, type 4, may be limited to certain countries, so the
    // other types have to send "all".
    std::string EntitledCountryTargetSelection;
    std::string EntitledCountryIdList;
    int32_t OrderUseLimit = 0;
    int32_t PublishNum = 0;
    int32_t AcquirePerUserLimit = 0;
    int32_t DiscountCodeDisplay = 0;
    int32_t MaxBenefitAmount = 0;
    int32_t MaxAccumulateNum = 0;
    int32_t BenefitScopeType = 0;
    std::string BenefitScopeGoodsList;
    std::string EnvCustomInfo;
    std::vector<dao::BenefitSkuIn> EffectSkuList;  // accepted, not used
    // The start is required and the end is not. Being optional, an absent end stays distinct from
    // a real time, so code reading EndTime must test it first.
    std::optional<utility::DateTime> StartTime;
    std::optional<utility::DateTime> EndTime;
    using R = BenefitCodeAddReq;
    // Rules are separated by '|', and the messages after '#' follow in the same order:
    // benefit_type has required and in, then one message for each. The JSON texts are only checked
    // for presence here; their inner limits, with the error codes named in the descriptions, are
    // not part of these rules. New members need an entry here to be filled from a request.
    static constexpr auto fields = std::tuple{
        rec::Field{"activity_name", &R::ActivityName, "required#活动标题不能为空", "活动标题"},
        rec::Field{"activity_desc", &R::ActivityDesc, "", "活动描述"},
        rec::Field{"promotion_code", &R::PromotionCode, "required#折扣码不能为空", "折扣码"},
        rec::Field{"benefit_type", &R::BenefitType, "required|in:1,2,3,4#折扣码类型不能为空#必须是1、2、3、4",
                   "折扣码类型: 1 按百分比打折, 2 减固定金额, 3 买X送Y（赠品）, 4 免运费（唯一可限定国家的类型，"
                   "其他类型 entitled_country_targetSelection 须为 all，否则 4006）"},
        rec::Field{"benefit_event", &R::BenefitEvent, "required#优惠条件不能为空",
                   "优惠门槛（JSON 文本）{\"type\":0|1,\"minThreshold\":N}: type 0 按适用商品金额，N 以分计"
                   "（店铺报价币种的分，与按报价币种计的商品金额比较，与买家的 vsf-currency 无关）；"
                   "type 1 按件数；N 须大于 0，否则 4000"},
        rec::Field{"benefit_condition", &R::BenefitCondition, "required#优惠条件不能为空",
                   "优惠内容（JSON 文本）: 类型1 {\"discount\":付的百分比,\"off_percent\":减的百分比}，两者之和须为 100"
                   "（4007）；类型2 {\"benefit_amount\":减免金额，以分计}（不可为 0，4008）；类型3 "
                   "{\"benefit_count\":赠品件数,...}；类型4 {}"},
        rec::Field{"effect_scope_type", &R::EffectScopeType, "", "适用商品类型"},
        rec::Field{"effect_scope_goods_list", &R::EffectScopeGoodsList, "", "适用商品列表"},
        rec::Field{"target_user_type", &R::TargetUserType, "in:0,1,2,3,4#必须是0、1、2、3", "指定客户类型"},
        rec::Field{"target_user_info_list", &R::TargetUserInfoList, "", "指定客户列表"},
        rec::Field{"activity_status", &R::ActivityStatus, "required|in:0,1#活动状态不能为空#必须是0、1",
                   "活动状态"},
        rec::Field{"overlay_auto_discounts", &R::OverlayAutoDiscounts, "", "允许与自动折扣叠加"},
        rec::Field{"overlay_discount_code", &R::OverlayDiscountCode, "", "允许与其他折扣码叠加"},
        rec::Field{"prerequisite_shipping_price_range", &R::PrerequisiteShippingPriceRange, "",
                   "免运费金额上限"},
        rec::Field{"entitled_country_targetSelection", &R::EntitledCountryTargetSelection,
                   "required|in:all,entitled#免运费设置不能为空#必须是all、entitled", "免运费国家"},
        rec::Field{"entitled_country_id_list", &R::EntitledCountryIdList, "", "免运费国家列表"},
        rec::Field{"order_use_limit", &R::OrderUseLimit, "", "订单限制"},
        rec::Field{"publish_num", &R::PublishNum, "required#折扣码共能使用次数不能为空", "共能使用次数"},
        rec::Field{"acquire_per_user_limit", &R::AcquirePerUserLimit, "required#每人可用次数不能为空",
                   "每人可用次数"},
        rec::Field{"discount_code_display", &R::DiscountCodeDisplay, "required#商品详情页折扣码显示不能为空",
                   "商品详情页显示"},
        rec::Field{"max_benefit_amount", &R::MaxBenefitAmount,
                   "required#是否设置每笔订单最高优惠金额不能为空", "每笔订单最高优惠金额"},
        rec::Field{"max_accumulate_num", &R::MaxAccumulateNum,
                   "required#满送类型设置每个订单的最大使用次数不能为空", "每个订单的最大使用次数"},
        rec::Field{"benefit_scope_type", &R::BenefitScopeType, "", "赠品范围类型"},
        rec::Field{"benefit_scope_goods_list", &R::BenefitScopeGoodsList, "", "赠品列表"},
        rec::Field{"env_custom_info", &R::EnvCustomInfo, "", "横幅设置"},
        rec::Field{"effect_sku_list", &R::EffectSkuList, "", "不使用"},
        rec::Field{"start_time", &R::StartTime, "required#活动开始时间不能为空", "开始时间"},
        rec::Field{"end_time", &R::EndTime, "", "结束时间"},
    };
};

// Hands back the id of the saved code, which BenefitCodeListReq accepts as a filter.
struct BenefitCodeAddRes {
    int64_t Id = 0;
    static constexpr auto fields = std::tuple{rec::Field{"Id", &BenefitCodeAddRes::Id, "", "折扣码ID"}};
};

// Both filters may be left out, as neither has a rule. The paging keys come from the embedded
// form::PageReq.
struct BenefitCodeListReq {
    static constexpr rec::Route route{"/benefit_code/list", "POST", "benefit_code", "折扣码列表"};
    int64_t Id = 0;
    std::string PromotionCode;
    form::PageReq Page;
    static constexpr auto fields = std::tuple{
        rec::Field{"id", &BenefitCodeListReq::Id, "", "折扣码ID"},
        rec::Field{"promotion_code", &BenefitCodeListReq::PromotionCode, "", "折扣码"},
        rec::Embed{&BenefitCodeListReq::Page},
    };
};

// Each item is a dao::BenefitCode, so its keys are set by that type and not by BenefitCodeAddReq.
struct BenefitCodeListRes {
    std::vector<dao::BenefitCode> List;
    form::PageRes Page;
    static constexpr auto fields = std::tuple{
        rec::Field{"list", &BenefitCodeListRes::List, "", "折扣码"},
        rec::Embed{&BenefitCodeListRes::Page},
    };
};

struct BenefitCodeStatisticsReq {
    static constexpr rec::Route route{"/benefit_code/statistics", "POST", "benefit_code", "统计信息"};
    // An empty tuple declares that the call takes no parameters, while giving the struct the same
    // shape as the other requests.
    static constexpr auto fields = std::tuple{};
};

// The shop's sales and promotion discounts.
struct Statistics {
    double SalesVolume = 0;
    int64_t OrderCount = 0;
    double DiscountAmount = 0;
    // Described as discounts relative to sales, so a higher value means more was given away, not
    // that more was earned.
    double Roi = 0;
    static constexpr auto fields = std::tuple{
        rec::Field{"sales_volume", &Statistics::SalesVolume, "", "销售额"},
        rec::Field{"order_count", &Statistics::OrderCount, "", "订单数"},
        rec::Field{"discount_amount", &Statistics::DiscountAmount, "", "优惠金额"},
        rec::Field{"roi", &Statistics::Roi, "", "优惠占销售额之比"},
    };
};

struct BenefitCodeStatisticsRes {
    // Sits under the key "data" because it is a named field; an embedded struct would put its keys
    // at the top level.
    Statistics Data;
    static constexpr auto fields =
        std::tuple{rec::Field{"data", &BenefitCodeStatisticsRes::Data, "", "统计"}};
};

// Asks for the countries as a flat list, where ZendCountryListReq asks for them as a tree.
struct CountryListReq {
    static constexpr rec::Route route{"/benefit_code/country_list", "POST", "benefit_code", "国家列表"};
    static constexpr auto fields = std::tuple{};
};

// A country under one of the regions.
struct CountryRow {
    uint32_t Id = 0;
    // The region's id, which lets a client group the flat rows by region.
    int32_t Pid = 0;
    std::string CountriesName;
    std::string CountriesCountryCode;
    std::string CountriesCountryIcon;
    // Column gives the database name where it differs from the wire key: countries_country_code is
    // stored as countries_countryCode. Changing the key alone leaves the column as it is, and the
    // other way round.
    static constexpr auto fields = std::tuple{
        rec::Field{"id", &CountryRow::Id, "", "国家ID"},
        rec::Field{"pid", &CountryRow::Pid, "", "区域ID"},
        rec::Field{"countries_name", &CountryRow::CountriesName, "", "国家名称"},
        rec::Field{"countries_country_code", &CountryRow::CountriesCountryCode, "", "国家代码"}.Column(
            "countries_countryCode"),
        rec::Field{"countries_country_icon", &CountryRow::CountriesCountryIcon, "", "国家图标"}.Column(
            "countries_countryIcon"),
    };
};

struct CountryListRes {
    std::vector<CountryRow> List;
    static constexpr auto fields = std::tuple{rec::Field{"list", &CountryListRes::List, "", "国家"}};
};

struct ZendCountryListReq {
    static constexpr rec::Route route{"/benefit_code/zend_country_list", "POST", "benefit_code",
                                      "树状国家列表"};
    static constexpr auto fields = std::tuple{};
};

// A node of the country tree: the root, a region or a country.
struct Child {
    std::string Name;
    std::string SimpleSpeech;
    std::string Key;
    // A node holds its own kind, which std::vector allows while Child is still incomplete. The
    // depth is not fixed by the type.
    std::vector<Child> Children;
    // OmitEmpty drops the key when there is no value: a country without children has no "child",
    // and a node without a country code has no "simple_speech". Clients must treat both as
    // optional, while "name" and "key" are not marked so.
    static constexpr auto fields = std::tuple{
        rec::Field{"name", &Child::Name, "", "名称"},
        rec::Field{"simple_speech", &Child::SimpleSpeech, "", "国家代码"}.OmitEmpty(),
        rec::Field{"key", &Child::Key, "", "键"},
        rec::Field{"child", &Child::Children, "", "下级"}.OmitEmpty(),
    };
};

// Holds the top nodes only; regions and countries are reached through the children of each node.
struct ZendCountryListRes {
    std::vector<Child> List;
    static constexpr auto fields = std::tuple{rec::Field{"list", &ZendCountryListRes::List, "", "国家树"}};
};

}  // namespace adminForm
