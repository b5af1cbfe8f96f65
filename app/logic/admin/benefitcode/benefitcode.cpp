/*
 * Saves a shop's benefit codes for the console, lists them with their related records, and
 * supplies sales figures and country lists. Saving checks the request and decodes its JSON lists
 * first, then writes the code row, its condition and its lists in one transaction, with the code's
 * id linking them. Listing goes the other way: it reads a page of code rows and gathers for each
 * the condition, banner settings, goods, scope and target users. The type columns on the code row
 * select which list rows belong to it, so writers and readers must filter on the same types.
 */
#include "app/logic/admin/benefitcode/benefitcode.h"

#include <nlohmann/json.hpp>

#include "app/dao/mall_benefit_code.h"
#include "app/dao/mall_benefit_code_order_logs.h"
#include "app/dao/mall_benefit_condition.h"
#include "app/dao/mall_benefit_effect_scope_goods_list.h"
#include "app/dao/mall_benefit_env_custom_info.h"
#include "app/dao/mall_benefit_scope_goods_list.h"
#include "app/dao/mall_benefit_target_user_info_list.h"
#include "app/dao/mall_cats.h"
#include "app/dao/mall_country.h"
#include "app/dao/mall_goods.h"
#include "app/dao/mall_member_grades.h"
#include "app/dao/mall_member_groups.h"
#include "app/dao/mall_member_tags.h"
#include "app/dao/mall_members.h"
#include "app/dao/mall_order.h"
#include "app/dao/mall_skus.h"
#include "app/model/entity/mall_country.h"
#include "db/error.h"
#include "utility/logger.h"
#include "utility/money/decimal.h"
#include "utility/record/record_json.h"
#include "xerror/xerror.h"

namespace logic::admin {
namespace {

// What "benefit_event" must hold, named in its 4000 reply.
constexpr const char* kBenefitEventShape =
    "benefit_event must be {\"type\":0|1,\"minThreshold\":N} with N above 0 (type 0: goods amount in "
    "cents, type 1: number of items)";

const auto& kCode = dao::MallBenefitCodeDao::columns;
const auto& kCond = dao::MallBenefitConditionDao::columns;
const auto& kGift = dao::MallBenefitScopeGoodsListDao::columns;
const auto& kEffect = dao::MallBenefitEffectScopeGoodsListDao::columns;
const auto& kTarget = dao::MallBenefitTargetUserInfoListDao::columns;
const auto& kEnv = dao::MallBenefitEnvCustomInfoDao::columns;

// The record of a JSON text; none when the text is no JSON or does not fit the record.
template <class T>
std::optional<T> DecodeText(const std::string& text) {
    // With exceptions turned off, the parser reports bad text as a discarded value instead of
    // throwing. Empty text is not valid JSON either, so it also gives no record.
    auto j = rec::Json::parse(text, nullptr, false);
    if (j.is_discarded()) return std::nullopt;
    T out{};
    if (!rec::Decode(j, out)) return std::nullopt;
    return out;
}

// The banner settings of a code as the console sends them.
struct EnvCustomInfoIn {
    std::string BannerPicUrl;
    std::string BannerPicUrlMobile;
    // Kept as parsed JSON rather than a typed record. WriteLists turns it back into text for its
    // column, so the page's layout can change without a change here.
    rec::Json LandingPageConfig;
    static constexpr auto fields = std::tuple{
        rec::Field{"banner_pic_url", &EnvCustomInfoIn::BannerPicUrl},
        rec::Field{"banner_pic_url_mobile", &EnvCustomInfoIn::BannerPicUrlMobile},
        rec::Field{"landing_page_config", &EnvCustomInfoIn::LandingPageConfig},
    };
};

// Runs one write step; a data-layer failure becomes the step's code.
template <class F>
void Step(const xerror::Error& code, F&& f) {
    // Only data-layer errors are translated; another exception passes through unchanged. The code
    // thrown tells the console which table's step failed, so each write should name its own.
    try {
        f();
    } catch (const db::DbError&) {
        throw code;
    }
}

// Shared by the ownership checks below. A failed query is not taken for "does not exist": it
// leaves through db::Mapped as an error instead of returning false.
bool Exists(const db::Model& m) {
    return db::Mapped([&] { return m.Count() > 0; });
}

bool ShopGoods(model::Context& ctx, int64_t shopId, int64_t goodId) {
    const auto& c = dao::MallGoodsDao::columns;
    return Exists(dao::MallGoods.Ctx(ctx).Where(c.GoodId, goodId).Where(c.ShopId, shopId));
}

// A SKU of the shop, of the goods when one is named.
bool ShopSku(model::Context& ctx, int64_t shopId, int64_t goodId, int64_t skuId) {
    // With goods 7 and SKU 31 the row must match both, so a SKU of the shop's goods 8 is refused.
    // With goods 0 the shop and the SKU id are enough.
    const auto& c = dao::MallSkusDao::columns;
    auto m = dao::MallSkus.Ctx(ctx).Where(c.SkuId, skuId).Where(c.ShopId, shopId);
    if (goodId != 0) m = m.Where(c.GoodId, goodId);
    return Exists(m);
}

bool ShopCat(model::Context& ctx, int64_t shopId, int64_t catId) {
    const auto& c = dao::MallCatsDao::columns;
    return Exists(dao::MallCats.Ctx(ctx).Where(c.CatId, catId).Where(c.ShopId, shopId));
}

// Whether every goods, SKU and category an entry names is the shop's (0 names none).
bool OwnGoods(model::Context& ctx, int64_t shopId, int64_t goodId, int64_t skuId, int64_t catId) {
    // Each id costs one count query and 0 costs none. The first mismatch ends the check, so an
    // entry with goods 7, SKU 0 and category 0 runs a single query.
    if (goodId != 0 && !ShopGoods(ctx, shopId, goodId)) return false;
    if (skuId != 0 && !ShopSku(ctx, shopId, goodId, skuId)) return false;
    return catId == 0 || ShopCat(ctx, shopId, catId);
}

// Checks the group, grade and tag a target entry names against the shop. Each is looked up when
// its id is not 0, and the ids are independent: an entry naming both a group and a grade needs
// both to be found.
bool OwnTarget(model::Context& ctx, int64_t shopId, const dao::TargetUserInfoIn& t) {
    if (t.GroupId != 0) {
        const auto& c = dao::MallMemberGroupsDao::columns;
        if (!Exists(dao::MallMemberGroups.Ctx(ctx).Where(c.Id, t.GroupId).Where(c.ShopId, shopId)))
            return false;
    }
    if (t.Level != 0) {
        const auto& c = dao::MallMemberGradesDao::columns;
        if (!Exists(dao::MallMemberGrades.Ctx(ctx).Where(c.Id, t.Level).Where(c.ShopId, shopId)))
            return false;
    }
    if (t.Label != 0) {
        const auto& c = dao::MallMemberTagsDao::columns;
        if (!Exists(dao::MallMemberTags.Ctx(ctx).Where(c.Id, t.Label).Where(c.ShopId, shopId))) return false;
    }
    return true;
}

// The decoded lists of a request, checked against the shop before anything is written.
struct Lists {
    // The three vectors stay empty when their type in the request is 0. WriteLists tests the type
    // again, so an empty vector under a non-zero type means "replace with nothing", not "leave
    // alone".
    std::vector<dao::BenefitGoodsIn> Gifts;
    std::vector<dao::EffectScopeGoodsListIn> Effects;
    std::vector<dao::TargetUserInfoIn> Targets;
    // None when the request carries no banner text, in which case WriteLists leaves a stored
    // banner row as it is.
    std::optional<EnvCustomInfoIn> Env;
};

// Decodes and checks the optional lists before the transaction opens, so a bad entry is refused
// with nothing written. One entry that fails its check refuses the whole request, under the error
// code of its own list.
Lists DecodeLists(model::Context& ctx, int64_t shopId, const adminForm::BenefitCodeAddReq& req) {
    Lists out;
    // Type 0 means the list is not in use: its text is not even parsed, so whatever it holds
    // cannot cause an error.
    if (req.BenefitScopeType != 0) {
        auto v = DecodeText<std::vector<dao::BenefitGoodsIn>>(req.BenefitScopeGoodsList);
        if (!v) throw xerror::BENEFIT_SCOPE_GOODS_LIST_FIELD_ERROR;
        // Gift entries are checked on goods and SKU alone, so 0 is passed for the category and
        // that check is skipped.
        for (const auto& g : *v)
            if (!OwnGoods(ctx, shopId, g.GoodId, g.SkuId, 0))
                throw xerror::BENEFIT_SCOPE_GOODS_LIST_FIELD_ERROR;
        out.Gifts = std::move(*v);
    }
    if (req.EffectScopeType != 0) {
        auto v = DecodeText<std::vector<dao::EffectScopeGoodsListIn>>(req.EffectScopeGoodsList);
        if (!v) throw xerror::EFFECT_SCOPE_GOODS_LIST_FIELD_ERROR;
        for (const auto& e : *v)
            if (!OwnGoods(ctx, shopId, e.GoodId, e.SkuId, e.CategoryId))
                throw xerror::EFFECT_SCOPE_GOODS_LIST_FIELD_ERROR;
        out.Effects = std::move(*v);
    }
    if (req.TargetUserType != 0) {
        auto v = DecodeText<std::vector<dao::TargetUserInfoIn>>(req.TargetUserInfoList);
        if (!v) throw xerror::TARGET_USER_INFO_LIST_FIELD_ERROR;
        for (const auto& t : *v)
            if (!OwnTarget(ctx, shopId, t)) throw xerror::TARGET_USER_INFO_LIST_FIELD_ERROR;
        out.Targets = std::move(*v);
    }
    // The banner settings have no type column to switch them on, so the presence of text does it.
    // Text that is present must decode, or the request is refused.
    if (!req.EnvCustomInfo.empty()) {
        out.Env = DecodeText<EnvCustomInfoIn>(req.EnvCustomInfo);
        if (!out.Env) throw xerror::SALES_ENV_CUSTOM_INFO_FIELD_ERROR;
    }
    return out;
}

// The code row's columns that an update rewrites (shop, text and type stay).
db::Data CodeData(const adminForm::BenefitCodeAddReq& req) {
    // Shared by the update and the insert in WriteCode, which adds the identifying columns for a
    // new row. A new editable column belongs here so that both paths write it.
    db::Data d{
        {kCode.ActivityName, req.ActivityName},
        {kCode.ActivityDesc, req.ActivityDesc},
        {kCode.BenefitEvent, req.BenefitEvent},
        {kCode.TargetUserType, req.TargetUserType},
        {kCode.ActivityStatus, req.ActivityStatus},
        {kCode.OverlayAutoDiscounts, req.OverlayAutoDiscounts},
        {kCode.OverlayDiscountCode, req.OverlayDiscountCode},
        {kCode.PrerequisiteShippingPriceRange, req.PrerequisiteShippingPriceRange},
        {kCode.EntitledCountryTargetSelection, req.EntitledCountryTargetSelection},
        {kCode.EntitledCountryIdList, req.EntitledCountryIdList},
        {kCode.OrderUseLimit, req.OrderUseLimit},
        {kCode.PublishNum, req.PublishNum},
        {kCode.AcquirePerUserLimit, req.AcquirePerUserLimit},
        {kCode.DiscountCodeDisplay, req.DiscountCodeDisplay},
        {kCode.MaxBenefitAmount, req.MaxBenefitAmount},
        {kCode.MaxAccumulateNum, req.MaxAccumulateNum},
        {kCode.BenefitScopeType, req.BenefitScopeType},
        {kCode.EffectScopeType, req.EffectScopeType},
    };
    // The times are optional, so they are set apart from the list above. One missing from the
    // request is still put in the data, as an empty value, rather than left out.
    d.Set(kCode.StartTime, req.StartTime ? db::Value(*req.StartTime) : db::Value());
    d.Set(kCode.EndTime, req.EndTime ? db::Value(*req.EndTime) : db::Value());
    return d;
}

// The code's id: its row updated in place, or a new row.
int64_t WriteCode(model::Context& ctx, int64_t shopId, const adminForm::BenefitCodeAddReq& req) {
    int64_t id = 0;
    // Shop, code text and type together identify a row, so saving "SAVE10" with type 1 and again
    // with type 2 gives two rows, while repeating type 1 updates the first. The locking read holds
    // a found row until the transaction ends, which keeps two saves of the same code from
    // interleaving. It therefore has to run on the transaction's context.
    Step(xerror::BENEFIT_CODE_SQL_ERROR, [&] {
        auto row = dao::MallBenefitCode.Ctx(ctx)
                       .Where(kCode.ShopId, shopId)
                       .Where(kCode.PromotionCode, req.PromotionCode)
                       .Where(kCode.BenefitType, req.BenefitType)
                       .ForUpdate()
                       .Value<int64_t>(kCode.Id);
        db::Data d = CodeData(req);
        if (row) {
            // The id is kept because the condition and list rows are tied to it; an update must
            // not give the code a new one.
            id = *row;
            dao::MallBenefitCode.Ctx(ctx).Where(kCode.ShopId, shopId).Where(kCode.Id, id).Update(d);
            return;
        }
        // These three columns are the lookup key above, so they are written once, at insertion,
        // and the update path leaves them out.
        d.Set(kCode.ShopId, shopId);
        d.Set(kCode.PromotionCode, req.PromotionCode);
        d.Set(kCode.BenefitType, req.BenefitType);
        id = dao::MallBenefitCode.Ctx(ctx).InsertAndGetId(d);
    });
    return id;
}

// Keeps one condition row per code by looking for it first, then updating or inserting. The read
// and the write run in separate steps so that each failure has its own error code. The code row
// must exist already, since its id is the link.
void WriteCondition(model::Context& ctx, int64_t codeId, const dao::BenefitConditionIn& c,
                    const adminForm::BenefitCodeAddReq& req) {
    std::optional<int64_t> row;
    Step(xerror::BENEFIT_CODE_CONDITION_ERROR, [&] {
        row = dao::MallBenefitCondition.Ctx(ctx).Where(kCond.CodeId, codeId).Value<int64_t>(kCond.Id);
    });
    // The SKU list is stored as JSON text in one column, and the two scope types are copied from
    // the request so that the condition row agrees with the code row.
    db::Data d{
        {kCond.BenefitAmount, c.BenefitAmount},
        {kCond.BenefitCount, c.BenefitCount},
        {kCond.BenefitSeq, c.BenefitSeq},
        {kCond.Discount, c.Discount},
        {kCond.FixedPrice, c.FixedPrice},
        {kCond.OffPercent, c.OffPercent},
        {kCond.EffectSkuList, rec::ToJson(c.EffectSkuList).dump()},
        {kCond.BenefitScopeType, req.BenefitScopeType},
        {kCond.EffectScopeType, req.EffectScopeType},
    };
    Step(xerror::BENEFIT_CONDITION_SQL_ERROR, [&] {
        if (row) {
            dao::MallBenefitCondition.Ctx(ctx).Where(kCond.Id, *row).Update(d);
            return;
        }
        // Added for a new row only; the update finds its row by id and leaves the link to the code
        // untouched.
        d.Set(kCond.CodeId, codeId);
        dao::MallBenefitCondition.Ctx(ctx).Insert(d);
    });
}

// Each list is replaced as a whole: the rows of this code and this type are deleted, then the
// request's entries are inserted. Going from three entries to one thus leaves one row. Rows stored
// under another type are not touched, and the readers below pass over them because they filter on
// the type held by the code row.
void WriteLists(model::Context& ctx, int64_t codeId, const adminForm::BenefitCodeAddReq& req,
                const Lists& l) {
    if (req.BenefitScopeType != 0) {
        Step(xerror::BENEFIT_GOODS_SQL_ERROR, [&] {
            dao::MallBenefitScopeGoodsList.Ctx(ctx)
                .Where(kGift.CodeId, codeId)
                .Where(kGift.BenefitScopeType, req.BenefitScopeType)
                .Delete();
            for (const auto& g : l.Gifts)
                dao::MallBenefitScopeGoodsList.Ctx(ctx).Insert(
                    db::Data{{kGift.CodeId, codeId},
                             {kGift.BenefitScopeType, req.BenefitScopeType},
                             {kGift.GoodId, g.GoodId},
                             {kGift.SkuId, g.SkuId},
                             {kGift.TargetId, g.TargetId},
                             {kGift.TargetName, g.TargetName}});
        });
    }
    // The type is stored with each row as well as on the code, because EffectsOf matches both. A
    // row inserted without it would not be found when the code is listed.
    if (req.EffectScopeType != 0) {
        Step(xerror::EFFECT_SCOPE_GOODS_SQL_ERROR, [&] {
            dao::MallBenefitEffectScopeGoodsList.Ctx(ctx)
                .Where(kEffect.CodeId, codeId)
                .Where(kEffect.EffectScopeType, req.EffectScopeType)
                .Delete();
            for (const auto& e : l.Effects)
                dao::MallBenefitEffectScopeGoodsList.Ctx(ctx).Insert(
                    db::Data{{kEffect.CodeId, codeId},
                             {kEffect.EffectScopeType, req.EffectScopeType},
                             {kEffect.SpuSeq, e.SpuSeq},
                             {kEffect.GoodId, e.GoodId},
                             {kEffect.SkuSeq, e.SkuSeq},
                             {kEffect.SkuId, e.SkuId},
                             {kEffect.CategoryId, e.CategoryId},
                             {kEffect.LabelId, e.LabelId},
                             {kEffect.DefaultSortationName, e.DefaultSortationName}});
        });
    }
    // The delete comes before the inserts; in the reverse order it would remove the new rows too,
    // since they carry the same code and type.
    if (req.TargetUserType != 0) {
        Step(xerror::TARGET_USER_INFO_SQL_ERROR, [&] {
            dao::MallBenefitTargetUserInfoList.Ctx(ctx)
                .Where(kTarget.CodeId, codeId)
                .Where(kTarget.TargetUserType, req.TargetUserType)
                .Delete();
            for (const auto& t : l.Targets)
                dao::MallBenefitTargetUserInfoList.Ctx(ctx).Insert(
                    db::Data{{kTarget.CodeId, codeId},
                             {kTarget.TargetUserType, req.TargetUserType},
                             {kTarget.Level, t.Level},
                             {kTarget.Label, t.Label},
                             {kTarget.MemberId, t.MemberId},
                             {kTarget.GroupId, t.GroupId},
                             {kTarget.TargetValue, t.TargetValue}});
        });
    }
    // Unlike the lists, the banner settings are a single row per code, updated in place when
    // found.
    if (l.Env) {
        std::optional<int64_t> row;
        Step(xerror::SALES_ENV_CUSTOM_INFO_SQL_ERROR, [&] {
            row = dao::MallBenefitEnvCustomInfo.Ctx(ctx).Where(kEnv.CodeId, codeId).Value<int64_t>(kEnv.Id);
        });
        db::Data d{{kEnv.BannerPicUrl, l.Env->BannerPicUrl},
                   {kEnv.BannerPicUrlMobile, l.Env->BannerPicUrlMobile},
                   {kEnv.LandingPageConfig, l.Env->LandingPageConfig.dump()}};
        if (row) {
            db::Wrapped([&] { dao::MallBenefitEnvCustomInfo.Ctx(ctx).Where(kEnv.Id, *row).Update(d); });
            // Leaves the whole function, which works because the banner is the last part. A list
            // added below this block would be skipped whenever a banner row is updated.
            return;
        }
        d.Set(kEnv.CodeId, codeId);
        Step(xerror::SALES_ENV_CUSTOM_INFO_SQL_ERROR,
             [&] { dao::MallBenefitEnvCustomInfo.Ctx(ctx).Insert(d); });
    }
}

template <class T, class M>
std::optional<T> FirstOf(const M& m) {
    // Used for details shown beside a row. A data-layer failure looks the same as a missing
    // record, so the listing goes on without that detail.
    try {
        return m.template First<T>();
    } catch (const db::DbError&) {
        return std::nullopt;
    }
}

// Reads the gift rows that match the code's current scope type and attaches the goods and SKU of
// each. A detail that is not found stays empty, and its row is still returned.
std::vector<dao::BenefitWith> GiftsOf(model::Context& ctx, const entity::MallBenefitCode& code) {
    std::vector<dao::BenefitWith> out;
    auto rows = dao::MallBenefitScopeGoodsList.Ctx(ctx)
                    .Where(kGift.CodeId, code.Id)
                    .Where(kGift.BenefitScopeType, code.BenefitScopeType)
                    .All<entity::MallBenefitScopeGoodsList>();
    for (auto& r : rows) {
        // The row is moved into the result first, so the lookups below must take their ids from
        // w.Row and not from the emptied r.
        dao::BenefitWith w{std::move(r), {}, {}};
        w.Goods = FirstOf<entity::MallGoods>(
            dao::MallGoods.Ctx(ctx).Where(dao::MallGoodsDao::columns.GoodId, w.Row.GoodId));
        w.Sku = FirstOf<entity::MallSkus>(
            dao::MallSkus.Ctx(ctx).Where(dao::MallSkusDao::columns.SkuId, w.Row.SkuId));
        out.push_back(std::move(w));
    }
    return out;
}

// Works like GiftsOf with a category added. There is one query for the rows and three for each of
// them, so a scope of 10 entries costs 31 queries.
std::vector<dao::EffectWith> EffectsOf(model::Context& ctx, const entity::MallBenefitCode& code) {
    std::vector<dao::EffectWith> out;
    auto rows = dao::MallBenefitEffectScopeGoodsList.Ctx(ctx)
                    .Where(kEffect.CodeId, code.Id)
                    .Where(kEffect.EffectScopeType, code.EffectScopeType)
                    .All<entity::MallBenefitEffectScopeGoodsList>();
    for (auto& r : rows) {
        dao::EffectWith w{std::move(r), {}, {}, {}};
        w.Goods = FirstOf<entity::MallGoods>(
            dao::MallGoods.Ctx(ctx).Where(dao::MallGoodsDao::columns.GoodId, w.Row.GoodId));
        w.Sku = FirstOf<entity::MallSkus>(
            dao::MallSkus.Ctx(ctx).Where(dao::MallSkusDao::columns.SkuId, w.Row.SkuId));
        w.Cats = FirstOf<entity::MallCats>(
            dao::MallCats.Ctx(ctx).Where(dao::MallCatsDao::columns.CatId, w.Row.CategoryId));
        out.push_back(std::move(w));
    }
    return out;
}

// Gathers the target rows of the code's current user type. Four lookups follow for each row
// whichever ids it holds, so 10 targets cost 41 queries.
std::vector<dao::TargetWith> TargetsOf(model::Context& ctx, const entity::MallBenefitCode& code) {
    std::vector<dao::TargetWith> out;
    auto rows = dao::MallBenefitTargetUserInfoList.Ctx(ctx)
                    .Where(kTarget.CodeId, code.Id)
                    .Where(kTarget.TargetUserType, code.TargetUserType)
                    .All<entity::MallBenefitTargetUserInfoList>();
    for (auto& r : rows) {
        dao::TargetWith w{std::move(r), {}, {}, {}, {}};
        const auto& m = dao::MallMembersDao::columns;
        // Names the few member columns the console shows, so the rest of the member record is not
        // read.
        w.MemberInfo =
            FirstOf<dao::BenefitMember>(dao::MallMembers.Ctx(ctx)
                                            .Fields("member_id, nick, first_name, last_name, email, avatar")
                                            .Where(m.MemberId, w.Row.MemberId));
        w.GroupInfo = FirstOf<entity::MallMemberGroups>(
            dao::MallMemberGroups.Ctx(ctx).Where(dao::MallMemberGroupsDao::columns.Id, w.Row.GroupId));
        w.GradesInfo = FirstOf<entity::MallMemberGrades>(
            dao::MallMemberGrades.Ctx(ctx).Where(dao::MallMemberGradesDao::columns.Id, w.Row.Level));
        w.TagsInfo = FirstOf<entity::MallMemberTags>(
            dao::MallMemberTags.Ctx(ctx).Where(dao::MallMemberTagsDao::columns.Id, w.Row.Label));
        out.push_back(std::move(w));
    }
    return out;
}

// One list of a code; a failed read leaves it empty (and is answered when `report`).
template <class F>
auto ListOr(bool report, F&& f) -> decltype(f()) {
    // The empty result takes the type the callable returns, so one helper serves lists of
    // different records. Only a data-layer error is absorbed; others pass through.
    try {
        return f();
    } catch (const db::DbError&) {
        if (report) throw;
        return {};
    }
}

// Reads the column as text and adds it up in decimal, so cents are exact: "0.10" and "0.20" give
// 0.30, which binary floating point would not hold. No rows give the starting value of the sum.
// Every matching row's value is fetched, so the cost grows with the number of rows.
money::Decimal SumOf(const db::Model& m, std::string_view column) {
    money::Decimal sum;
    for (const auto& v : db::Mapped([&] { return m.Array<std::string>(column); }))
        sum += money::Decimal::FromString(v);
    return sum;
}

}  // namespace

// Creates a code or rewrites the one with the same shop, text and type, and returns its id. The
// checks run from the cheapest to those that query the shop's records, and the first failure
// decides the error code. Nothing is written until they have passed.
int64_t sBenefitCode::Add(model::Context& ctx, int64_t shopId, const adminForm::BenefitCodeAddReq& req) {
    auto event = dao::Person::Parse(req.BenefitEvent);
    // An event that does not parse and one with a threshold of 0 get the same reply, which appends
    // the expected shape to the general message so that the caller can correct it.
    if (!event || event->MinThreshold == 0)
        throw xerror::Error(xerror::QUERY_FIELD_ERROR.Code(),
                            xerror::QUERY_FIELD_ERROR.Message() + "::" + kBenefitEventShape);
    // Type 4 is the one type that may narrow the countries; the others must send "all".
    if (req.BenefitType != 4 && req.EntitledCountryTargetSelection != "all") throw xerror::FREIGHT_SET_ERROR;
    auto cond = DecodeText<dao::BenefitConditionIn>(req.BenefitCondition);
    if (!cond) throw xerror::BENEFIT_CONDITION_FIELD_ERROR;
    // The two numbers are complementary shares of the price: 80 and 20 pass, while 80 and 10 are
    // refused. Types 1 and 3 both use them.
    if ((req.BenefitType == 1 || req.BenefitType == 3) && cond->Discount + cond->OffPercent != 100)
        throw xerror::DISCOUNT_SET_ERROR;
    if (req.BenefitType == 2 && cond->BenefitAmount == 0) throw xerror::FIXED_REDUCTION_SET_ERROR;
    // The size here is that of the JSON text, not a number of entries: "[]" is two characters long
    // and is refused as an empty list.
    if (req.BenefitType == 3 && (cond->BenefitCount <= 0 || req.EffectScopeGoodsList.size() <= 2))
        throw xerror::FULL_DELIVERY_SET_ERROR;
    Lists lists = DecodeLists(ctx, shopId, req);

    int64_t id = 0;
    // The callback's own context carries the transaction, so each write must be given tctx; a
    // write on ctx would not be part of it. The code row goes first because the other two need its
    // id.
    dao::MallBenefitCode.Transaction(ctx, [&](model::Context& tctx, db::Tx&) {
        id = WriteCode(tctx, shopId, req);
        WriteCondition(tctx, id, *cond, req);
        WriteLists(tctx, id, req, lists);
    });
    return id;
}

// Returns one page of the shop's codes, newest id first, and sets totalCount to the number of
// matches before paging. With 45 matches and a limit of 20 the total is 45 on each page.
std::vector<dao::BenefitCode> sBenefitCode::List(model::Context& ctx,
                                                 const service::admin::BenefitCodeListIn& in,
                                                 int64_t& totalCount) {
    if (in.ShopId <= 0) throw xerror::SHOP_DOES_NOT_EXIST;
    auto m = dao::MallBenefitCode.Ctx(ctx).Where(kCode.ShopId, in.ShopId);
    // Id and code text narrow the result when given; an id of 0 or an empty text leaves that
    // filter out.
    if (in.Id > 0) m = m.Where(kCode.Id, in.Id);
    if (!in.PromotionCode.empty()) m = m.Where(kCode.PromotionCode, in.PromotionCode);
    std::vector<entity::MallBenefitCode> codes;
    db::Wrapped([&] {
        totalCount = m.Count();
        codes = m.OrderDesc(kCode.Id).Page(in.Page, in.Limit).All<entity::MallBenefitCode>();
    });
    std::vector<dao::BenefitCode> out;
    out.reserve(codes.size());
    for (size_t i = 0; i < codes.size(); ++i) {
        dao::BenefitCode c;
        // Moved before the lookups, so from here on the code is read through c.Code. The vector
        // keeps its size, which the loop still relies on.
        c.Code = std::move(codes[i]);
        c.BenefitCondition = FirstOf<entity::MallBenefitCondition>(
            dao::MallBenefitCondition.Ctx(ctx).Where(kCond.CodeId, c.Code.Id));
        c.EnvCustomInfo = FirstOf<entity::MallBenefitEnvCustomInfo>(
            dao::MallBenefitEnvCustomInfo.Ctx(ctx).Where(kEnv.CodeId, c.Code.Id));
        // A failed read of gifts or scope leaves that list empty, and the code itself is still
        // listed.
        c.BenefitScopeGoodsList = ListOr(false, [&] { return GiftsOf(ctx, c.Code); });
        c.EffectScopeGoodsList = ListOr(false, [&] { return EffectsOf(ctx, c.Code); });
        bool last = i + 1 == codes.size();
        c.TargetUserInfoList =
            db::Mapped([&] { return ListOr(last, [&] { return TargetsOf(ctx, c.Code); }); });
        out.push_back(std::move(c));
    }
    return out;
}

adminForm::Statistics sBenefitCode::Statistics(model::Context& ctx, int64_t shopId) {
    const auto& o = dao::MallOrderDao::columns;
    const std::vector<std::string> states{"ORDER_WAIT_SHIP",  "ORDER_WAIT_RECEIPT", "ORDER_WAIT_RATE",
                                          "ORDER_AFTER_SALE", "ORDER_REFUNDING",    "ORDER_PAID",
                                          "ORDER_COMPLETED"};
    // One query is built and used twice, so the order count and the sales sum cover the same shop
    // and the same states.
    auto orders = dao::MallOrder.Ctx(ctx).Where(o.ShopId, shopId).WhereIn(o.Status, states);
    adminForm::Statistics s;
    s.OrderCount = db::Mapped([&] { return orders.Count(); });
    money::Decimal sales = SumOf(orders, o.Payment);
    money::Decimal discount = SumOf(dao::MallBenefitCodeOrderLogs.Ctx(ctx).Where(
                                        dao::MallBenefitCodeOrderLogsDao::columns.ShopId, shopId),
                                    dao::MallBenefitCodeOrderLogsDao::columns.Discount);
    s.SalesVolume = sales.ToDouble();
    s.DiscountAmount = discount.ToDouble();
    // The ratio is discount over sales, rounded to two places: a discount of 50 on sales of 200
    // gives 0.25. Zero sales skip the division and leave the field at its initial value. The
    // quotient is worked out in decimal to 16 places and turned into a double last.
    if (!sales.IsZero()) s.Roi = discount.Div(sales, 16).Round(2).ToDouble();
    return s;
}

// Returns the countries as one flat list in id order. Rows with parent 0 are the regions; they
// supply the parent ids and are not in the result themselves.
std::vector<adminForm::CountryRow> sBenefitCode::CountryList(model::Context& ctx) {
    const auto& c = dao::MallCountryDao::columns;
    auto rows = db::Mapped([&] {
        auto regions = dao::MallCountry.Ctx(ctx).Where(c.Pid, 0).Array<int64_t>(c.Id);
        // Without regions there are no parents to match, so the second query is skipped. The type
        // is spelled out because both returns of the lambda must agree.
        if (regions.empty()) return std::vector<adminForm::CountryRow>{};
        return dao::MallCountry.Ctx(ctx)
            .Fields("id, pid, countries_name, countries_countryCode, countries_countryIcon")
            .WhereIn(c.Pid, regions)
            .OrderAsc(c.Id)
            .All<adminForm::CountryRow>();
    });
    utility::Info("country list: " + rec::ToJson(rows).dump());
    return rows;
}

// Builds the same data as a tree of root, regions and countries, with one query for the regions
// and one more for each region. The reply holds a single root, which is present without children
// when there are no regions.
std::vector<adminForm::Child> sBenefitCode::ZendCountryList(model::Context& ctx) {
    const auto& c = dao::MallCountryDao::columns;
    auto regions = db::Mapped(
        [&] { return dao::MallCountry.Ctx(ctx).Where(c.Pid, 0).OrderAsc(c.Id).All<entity::MallCountry>(); });
    // The root is made here and has no row of its own, so it gets the fixed key "0-0", which
    // cannot equal the plain decimal ids used as keys below it.
    adminForm::Child root{"国家列表", "", "0-0", {}};
    for (size_t i = 0; i < regions.size(); ++i) {
        const auto& region = regions[i];
        adminForm::Child node{region.Name, "", std::to_string(region.Id), {}};
        bool last = i + 1 == regions.size();
        auto countries = db::Mapped([&] {
            return ListOr(last, [&] {
                return dao::MallCountry.Ctx(ctx)
                    .Where(c.Pid, region.Id)
                    .OrderAsc(c.Id)
                    .All<entity::MallCountry>();
            });
        });
        for (const auto& country : countries)
            node.Children.push_back(
                {country.CountriesName, country.CountriesCountryCode, std::to_string(country.Id), {}});
        // The region is moved into the tree after its countries have been added, since node is no
        // longer usable afterwards.
        root.Children.push_back(std::move(node));
    }
    return {root};
}

}  // namespace logic::admin
