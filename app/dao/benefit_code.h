// Records of promotion codes beside their tables: the threshold kept in `benefit_event`, the
// console's JSON inputs that the tables keep, and the console's read model of a code with its
// relations. Amounts typed into a code are cents; see app/dao/promo.h for the applied codes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "app/model/entity/mall_benefit_code.h"
#include "app/model/entity/mall_benefit_condition.h"
#include "app/model/entity/mall_benefit_effect_scope_goods_list.h"
#include "app/model/entity/mall_benefit_env_custom_info.h"
#include "app/model/entity/mall_benefit_scope_goods_list.h"
#include "app/model/entity/mall_benefit_target_user_info_list.h"
#include "app/model/entity/mall_cats.h"
#include "app/model/entity/mall_goods.h"
#include "app/model/entity/mall_member_grades.h"
#include "app/model/entity/mall_member_groups.h"
#include "app/model/entity/mall_member_tags.h"
#include "app/model/entity/mall_skus.h"
#include "utility/datetime.h"
#include "utility/record/record.h"

namespace dao {

// Threshold kinds ("type" of `benefit_event`, `rule_type` of an applied code).
inline constexpr int kThresholdAmount = 0;  // minThreshold in cents of scoped goods
inline constexpr int kThresholdCount = 1;   // minThreshold in items of scoped goods

// The threshold of a code, `benefit_event` {"type", "minThreshold"}: both JSON numbers.
struct Person {
    int32_t Type = 0;
    int64_t MinThreshold = 0;
    static constexpr auto fields = std::tuple{
        rec::Field{"type", &Person::Type},
        rec::Field{"minThreshold", &Person::MinThreshold},
    };
    // The threshold of a stored text; none unless it is an object whose "type" and
    // "minThreshold" are both whole JSON numbers in range (a quoted number does not decode).
    static std::optional<Person> Parse(std::string_view text);
};

// A SKU named by the console's condition ("effect_sku_list").
struct BenefitSkuIn {
    int64_t GoodId = 0;
    int64_t SkuId = 0;
    static constexpr auto fields = std::tuple{
        rec::Field{"good_id", &BenefitSkuIn::GoodId},
        rec::Field{"sku_id", &BenefitSkuIn::SkuId},
    };
};

// The console's "benefit_condition".
struct BenefitConditionIn {
    int32_t BenefitAmount = 0;  // cents
    int32_t BenefitCount = 0;
    int32_t BenefitScopeType = 0;
    std::string BenefitSeq;
    int32_t Discount = 0;
    int32_t EffectScopeType = 0;
    std::vector<BenefitSkuIn> EffectSkuList;
    int32_t FixedPrice = 0;  // cents
    int32_t OffPercent = 0;
    static constexpr auto fields = std::tuple{
        rec::Field{"benefit_amount", &BenefitConditionIn::BenefitAmount},
        rec::Field{"benefit_count", &BenefitConditionIn::BenefitCount},
        rec::Field{"benefit_scope_type", &BenefitConditionIn::BenefitScopeType},
        rec::Field{"benefit_seq", &BenefitConditionIn::BenefitSeq},
        rec::Field{"discount", &BenefitConditionIn::Discount},
        rec::Field{"effect_scope_type", &BenefitConditionIn::EffectScopeType},
        rec::Field{"effect_sku_list", &BenefitConditionIn::EffectSkuList},
        rec::Field{"fixed_price", &BenefitConditionIn::FixedPrice},
        rec::Field{"off_percent", &BenefitConditionIn::OffPercent},
    };
};

// One entry of the console's "benefit_scope_goods_list" (gift candidates).
struct BenefitGoodsIn {
    int32_t BenefitScopeType = 0;
    int64_t GoodId = 0;
    int64_t SkuId = 0;
    int64_t TargetId = 0;  // a category
    std::string TargetName;
    static constexpr auto fields = std::tuple{
        rec::Field{"benefit_scope_type", &BenefitGoodsIn::BenefitScopeType},
        rec::Field{"good_id", &BenefitGoodsIn::GoodId},
        rec::Field{"sku_id", &BenefitGoodsIn::SkuId},
        rec::Field{"target_id", &BenefitGoodsIn::TargetId},
        rec::Field{"target_name", &BenefitGoodsIn::TargetName},
    };
};

// One entry of the console's "effect_scope_goods_list" (the goods a code applies to).
struct EffectScopeGoodsListIn {
    int32_t EffectScopeType = 0;
    int64_t SpuSeq = 0;
    int64_t GoodId = 0;
    int64_t SkuSeq = 0;
    int64_t SkuId = 0;
    int32_t CategoryId = 0;
    int32_t LabelId = 0;
    std::string DefaultSortationName;
    static constexpr auto fields = std::tuple{
        rec::Field{"effect_scope_type", &EffectScopeGoodsListIn::EffectScopeType},
        rec::Field{"spu_seq", &EffectScopeGoodsListIn::SpuSeq},
        rec::Field{"good_id", &EffectScopeGoodsListIn::GoodId},
        rec::Field{"sku_seq", &EffectScopeGoodsListIn::SkuSeq},
        rec::Field{"sku_id", &EffectScopeGoodsListIn::SkuId},
        rec::Field{"category_id", &EffectScopeGoodsListIn::CategoryId},
        rec::Field{"label_id", &EffectScopeGoodsListIn::LabelId},
        rec::Field{"default_sortation_name", &EffectScopeGoodsListIn::DefaultSortationName},
    };
};

// One entry of the console's "target_user_info_list" (the shoppers a code is limited to).
struct TargetUserInfoIn {
    int32_t TargetUserType = 0;
    int32_t Level = 0;
    int32_t Label = 0;
    int64_t MemberId = 0;
    int32_t GroupId = 0;
    std::string TargetValue;
    static constexpr auto fields = std::tuple{
        rec::Field{"target_user_type", &TargetUserInfoIn::TargetUserType},
        rec::Field{"level", &TargetUserInfoIn::Level},
        rec::Field{"label", &TargetUserInfoIn::Label},
        rec::Field{"member_id", &TargetUserInfoIn::MemberId},
        rec::Field{"group_id", &TargetUserInfoIn::GroupId},
        rec::Field{"target_value", &TargetUserInfoIn::TargetValue},
    };
};

// A gift candidate row with the goods and the SKU it names (each left out when absent).
struct BenefitWith {
    entity::MallBenefitScopeGoodsList Row;
    std::optional<entity::MallGoods> Goods;
    std::optional<entity::MallSkus> Sku;
    static constexpr auto fields = std::tuple{
        rec::Embed<BenefitWith, entity::MallBenefitScopeGoodsList>{&BenefitWith::Row},
        rec::Field{"goods", &BenefitWith::Goods}.OmitEmpty(),
        rec::Field{"sku", &BenefitWith::Sku}.OmitEmpty(),
    };
};

// A goods-list row with the goods, the SKU and the category it names (each left out when absent).
struct EffectWith {
    entity::MallBenefitEffectScopeGoodsList Row;
    std::optional<entity::MallGoods> Goods;
    std::optional<entity::MallSkus> Sku;
    std::optional<entity::MallCats> Cats;
    static constexpr auto fields = std::tuple{
        rec::Embed<EffectWith, entity::MallBenefitEffectScopeGoodsList>{&EffectWith::Row},
        rec::Field{"goods", &EffectWith::Goods}.OmitEmpty(),
        rec::Field{"sku", &EffectWith::Sku}.OmitEmpty(),
        rec::Field{"cats", &EffectWith::Cats}.OmitEmpty(),
    };
};

// A member as the console's code list shows it: the public columns only (no password hash,
// no salt).
struct BenefitMember {
    int64_t MemberId = 0;
    std::string Nick;
    std::string FirstName;
    std::string LastName;
    std::string Email;
    std::string Avatar;
    static constexpr auto fields = std::tuple{
        rec::Field{"member_id", &BenefitMember::MemberId},
        rec::Field{"nick", &BenefitMember::Nick},
        rec::Field{"first_name", &BenefitMember::FirstName},
        rec::Field{"last_name", &BenefitMember::LastName},
        rec::Field{"email", &BenefitMember::Email},
        rec::Field{"avatar", &BenefitMember::Avatar},
    };
};

// A target row with the member, group, grade and tag it names (each left out when absent).
struct TargetWith {
    entity::MallBenefitTargetUserInfoList Row;
    std::optional<BenefitMember> MemberInfo;
    std::optional<entity::MallMemberGroups> GroupInfo;
    std::optional<entity::MallMemberGrades> GradesInfo;
    std::optional<entity::MallMemberTags> TagsInfo;
    static constexpr auto fields = std::tuple{
        rec::Embed<TargetWith, entity::MallBenefitTargetUserInfoList>{&TargetWith::Row},
        rec::Field{"member_info", &TargetWith::MemberInfo}.OmitEmpty(),
        rec::Field{"group_info", &TargetWith::GroupInfo}.OmitEmpty(),
        rec::Field{"grades_info", &TargetWith::GradesInfo}.OmitEmpty(),
        rec::Field{"tags_info", &TargetWith::TagsInfo}.OmitEmpty(),
    };
};

// The console's read model of a code: the code row's columns at the top level, then its
// condition, its landing-page settings and its three lists with their relations.
struct BenefitCode {
    entity::MallBenefitCode Code;
    std::optional<entity::MallBenefitCondition> BenefitCondition;
    std::optional<entity::MallBenefitEnvCustomInfo> EnvCustomInfo;
    std::vector<BenefitWith> BenefitScopeGoodsList;
    std::vector<EffectWith> EffectScopeGoodsList;
    std::vector<TargetWith> TargetUserInfoList;
    static constexpr auto fields = std::tuple{
        rec::Embed<BenefitCode, entity::MallBenefitCode>{&BenefitCode::Code},
        rec::Field{"benefit_condition", &BenefitCode::BenefitCondition},
        rec::Field{"env_custom_info", &BenefitCode::EnvCustomInfo},
        rec::Field{"benefit_scope_goods_list", &BenefitCode::BenefitScopeGoodsList},
        rec::Field{"effect_scope_goods_list", &BenefitCode::EffectScopeGoodsList},
        rec::Field{"target_user_info_list", &BenefitCode::TargetUserInfoList},
    };
};

}  // namespace dao
