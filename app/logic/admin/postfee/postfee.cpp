/*
 * Saves and lists a shop's freight templates, each with a list of country codes, and the carry
 * modes under them, whose optional interval conditions sit in a third table. Both saves check the
 * caller's right and the input and decode the JSON first, then open a transaction that confirms
 * the rows belong to the shop and writes. The template save also locks the shop's row, because it
 * compares countries across templates. The decoded regions serve both the duplicate check for a
 * new template and the choice of a template for a country.
 */
#include "app/logic/admin/postfee/postfee.h"

#include <algorithm>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "app/dao/mall_carry_mode.h"
#include "app/dao/mall_carry_sub_mode.h"
#include "app/dao/mall_fare_template.h"
#include "app/dao/mall_shops.h"
#include "app/logic/admin/guard.h"
#include "db/database.h"
#include "db/error.h"
#include "utility/logger.h"
#include "utility/record/record_json.h"
#include "xerror/xerror.h"

namespace logic::admin {
namespace {

using service::admin::PostfeeModeInp;

// Short names for the column tables of templates, modes and interval conditions, used in the
// queries and writes below.
const auto& kTpl = dao::MallFareTemplateDao::columns;
const auto& kMode = dao::MallCarryModeDao::columns;
const auto& kSub = dao::MallCarrySubModeDao::columns;

// The shop whose templates price every shop's checkout.
constexpr int64_t kPlatformShopId = 1;

// Used for every JSON text decoded here, so that region lists and interval conditions are held to
// the same strictness.
constexpr rec::DecodeOptions kStrict{.lenient = false};

// One interval condition of a mode save (an element of "carry_sub_mode"); its carry_id,
// billing_method and condition_interval are not used: the stored row takes the mode's.
struct SubMode {
    int64_t carry_id = 0;
    int billing_method = 0;
    int condition_interval = 0;
    // The interval bounds stay texts; the save requires them to be filled and stores them as sent.
    std::string start_interval;
    std::string end_interval;
    // Required for billing method 1; the four step fields after it are required for the other
    // methods instead.
    double fixed_freight = 0;
    std::string first_piece;
    double first_amount = 0;
    std::string second_piece;
    double second_amount = 0;
    // Ties each JSON key to its member. A new member needs an entry here as well as a column in
    // StoreSubModes, or it is not carried from the request to the table.
    static constexpr auto fields = std::tuple{
        rec::Field{"carry_id", &SubMode::carry_id},
        rec::Field{"billing_method", &SubMode::billing_method},
        rec::Field{"condition_interval", &SubMode::condition_interval},
        rec::Field{"start_interval", &SubMode::start_interval},
        rec::Field{"end_interval", &SubMode::end_interval},
        rec::Field{"fixed_freight", &SubMode::fixed_freight},
        rec::Field{"first_piece", &SubMode::first_piece},
        rec::Field{"first_amount", &SubMode::first_amount},
        rec::Field{"second_piece", &SubMode::second_piece},
        rec::Field{"second_amount", &SubMode::second_amount},
    };
};

// Compact JSON for the log. Invalid UTF-8 is replaced instead of throwing, so a badly encoded name
// in a request cannot make a save fail merely because it is logged.
template <class V>
std::string JsonText(const V& v) {
    return rec::ToJson(v).dump(-1, ' ', false, rec::Json::error_handler_t::replace);
}

// A region text as its list of country codes; the decoding failure otherwise.
std::vector<std::string> DecodeRegion(const std::string& text, const char* failure) {
    std::vector<std::string> countries;
    if (!rec::FromJsonText(text, countries, kStrict)) throw std::runtime_error(failure);
    return countries;
}

// The platform shop's templates and modes price every shop: only the administrator saves them.
void RequireSaveRight(const model::Context& ctx, int64_t shopId) {
    if (shopId == kPlatformShopId) RequireAdministrator(ctx);
}

// The shop's templates by fare id; inside a transaction a locking read, so that a save sees
// every template committed before it.
std::vector<entity::MallFareTemplate> TemplatesOf(model::Context& ctx, int64_t shopId) {
    // The ascending fare id fixes the order in which templates are compared and offered to
    // ChooseFareId.
    auto m = dao::MallFareTemplate.Ctx(ctx).Where(kTpl.ShopId, shopId).OrderAsc(kTpl.FareId);
    if (db::InTransaction(ctx)) m = m.ForUpdate();
    return db::Mapped([&] { return m.All<entity::MallFareTemplate>(); });
}

// Template saves of one shop run one at a time: the shop's row stays locked until the commit.
void LockShop(model::Context& ctx, int64_t shopId) {
    // The value read is dropped; the call is made for its lock. Locking the shop's row also works
    // for a shop that has no template yet, where a locking read of the templates would find no row
    // to hold.
    db::Mapped([&] {
        dao::MallShops.Ctx(ctx)
            .Fields(dao::MallShopsDao::columns.ShopId)
            .Where(dao::MallShopsDao::columns.ShopId, shopId)
            .ForUpdate()
            .Value<int64_t>();
    });
}

// The decoded region of every template of the shop, by fare id; a region that is not a JSON
// list of texts fails with the decoding error.
std::vector<std::pair<int64_t, std::vector<std::string>>> RegionsOf(model::Context& ctx, int64_t shopId) {
    std::vector<std::pair<int64_t, std::vector<std::string>>> out;
    for (const auto& tpl : TemplatesOf(ctx, shopId)) {
        std::vector<std::string> countries;
        auto decoded = rec::FromJsonText(tpl.Region, countries, kStrict);
        // One undecodable region fails the whole call; no partial list is returned.
        if (!decoded) throw std::runtime_error(decoded.error);
        out.emplace_back(tpl.FareId, std::move(countries));
    }
    return out;
}

// Codes are compared exactly, so "us" does not match "US".
bool Lists(const std::vector<std::string>& countries, const std::string& country) {
    return std::find(countries.begin(), countries.end(), country) != countries.end();
}

// The mode's own first and continued settings (method 2: weight, any other: pieces), checked
// in the table's order.
void CheckSteps(int method, const std::string& firstPiece, double firstAmount, const std::string& secondPiece,
                double secondAmount) {
    // The rules are the same for both kinds; the flag only picks the error, so that the message
    // speaks of weight or of pieces. A missing text is empty and a missing amount is 0. With
    // method 2 and a first piece of "1" but a first amount of 0, FIRST_AMOUNT_IS_NULL is thrown.
    bool weight = method == 2;
    if (firstPiece.empty()) throw weight ? xerror::FIRST_PIECE_IS_NULL : xerror::FIRST_PIECE1_IS_NULL;
    if (firstAmount == 0) throw weight ? xerror::FIRST_AMOUNT_IS_NULL : xerror::FIRST_AMOUNT1_IS_NULL;
    if (secondPiece.empty()) throw weight ? xerror::SECOND_PIECE_IS_NULL : xerror::SECOND_PIECE1_IS_NULL;
    if (secondAmount == 0) throw weight ? xerror::SECOND_AMOUNT_IS_NULL : xerror::SECOND_AMOUNT1_IS_NULL;
}

// Stops at the first incomplete condition. The billing method is taken from the mode and not from
// the condition, matching what StoreSubModes writes: under method 1 a condition needs only its
// bounds and a fixed freight, under any other it needs all four step values.
void CheckSubModes(const entity::MallCarryMode& mode, const std::vector<SubMode>& subs) {
    utility::Info("计费方式：" + std::to_string(mode.BillingMethod));
    utility::Info("条件区间：" + std::to_string(mode.ConditionInterval));
    for (const auto& s : subs) {
        utility::Info("启用额外条件参数：" + JsonText(s));
        if (s.start_interval.empty()) throw xerror::START_INTERVAL_IS_NULL;
        if (s.end_interval.empty()) throw xerror::END_INTERVAL_IS_NULL;
        if (mode.BillingMethod == 1) {
            if (s.fixed_freight == 0) throw xerror::FIXED_FREIGHT_IS_NOT_NULL;
        } else {
            CheckSteps(mode.BillingMethod, s.first_piece, s.first_amount, s.second_piece, s.second_amount);
        }
    }
}

// The shop comes from the argument, not from the submitted mode, so a request cannot place a mode
// in another shop. Both time columns are left out; ModeAdd adds the one that fits an insert or an
// update.
db::Data ModeData(const entity::MallCarryMode& m, int64_t shopId) {
    return db::Data{{kMode.FareId, m.FareId},
                    {kMode.ShopId, shopId},
                    {kMode.CarryName, m.CarryName},
                    {kMode.Remark, m.Remark},
                    {kMode.BillingMethod, m.BillingMethod},
                    {kMode.FixedFreight, m.FixedFreight},
                    {kMode.FirstPiece, m.FirstPiece},
                    {kMode.FirstAmount, m.FirstAmount},
                    {kMode.SecondPiece, m.SecondPiece},
                    {kMode.SecondAmount, m.SecondAmount},
                    {kMode.ExtraCondition, m.ExtraCondition},
                    {kMode.ConditionInterval, m.ConditionInterval}};
}

// Replaces the mode's interval conditions by the list, each carrying the mode's method and
// interval kind.
void StoreSubModes(model::Context& ctx, int64_t carryId, const entity::MallCarryMode& mode,
                   const std::vector<SubMode>& subs) {
    // The old conditions are deleted before the new ones are inserted, so the conditions get new
    // rows on each save. ModeAdd calls this inside its transaction, so a failed insert brings the
    // old ones back.
    db::Mapped([&] { dao::MallCarrySubMode.Ctx(ctx).Where(kSub.CarryId, carryId).Delete(); });
    if (subs.empty()) return;
    std::vector<db::Data> rows;
    rows.reserve(subs.size());
    for (const auto& s : subs) {
        rows.push_back(db::Data{{kSub.CarryId, carryId},
                                {kSub.BillingMethod, mode.BillingMethod},
                                {kSub.ConditionInterval, mode.ConditionInterval},
                                {kSub.StartInterval, s.start_interval},
                                {kSub.EndInterval, s.end_interval},
                                {kSub.FixedFreight, s.fixed_freight},
                                {kSub.FirstPiece, s.first_piece},
                                {kSub.FirstAmount, s.first_amount},
                                {kSub.SecondPiece, s.second_piece},
                                {kSub.SecondAmount, s.second_amount}});
    }
    db::Mapped([&] { dao::MallCarrySubMode.Ctx(ctx).Insert(rows); });
}

}  // namespace

service::admin::PostfeePage<entity::MallFareTemplate> sPostfee::List(
    model::Context& ctx, const service::admin::PostfeeListFilter& filter) {
    auto m = dao::MallFareTemplate.Ctx(ctx).Where(kTpl.ShopId, filter.ShopId);
    // A fare id of 0 or less lists all templates of the shop; a given one narrows the list within
    // the shop.
    if (filter.FareId > 0) {
        utility::Info("fare_id:" + std::to_string(filter.FareId));
        m = m.Where(kTpl.FareId, filter.FareId);
    }
    service::admin::PostfeePage<entity::MallFareTemplate> out;
    db::Wrapped([&] {
        out.Total = m.Count();
        out.List = m.OrderDesc(kTpl.FareId).Page(filter.Page, filter.Limit).All<entity::MallFareTemplate>();
    });
    utility::Info("运费模板列表，" + JsonText(out.List));
    return out;
}

// Answers the first submitted country that a template of the shop already lists, in the order
// submitted. With templates holding US, CA and DE, a request for FR, DE, US answers DE and true.
std::pair<std::string, bool> sPostfee::Contains(model::Context& ctx, int64_t shopId,
                                                const std::vector<std::string>& countries) {
    std::vector<std::vector<std::string>> used;
    try {
        used = GetCountryByShopId(ctx, shopId);
    } catch (const std::exception&) {
        return {"", false};
    }
    for (const auto& country : countries)
        for (const auto& list : used)
            if (Lists(list, country)) return {country, true};
    return {"", false};
}

// Creates a template when its fare id is 0 or less, otherwise edits that one, and returns the id
// in both cases. A country already listed by another template of the shop is refused with
// REGION_COUNTRY_IS_NOT_REPEAT.
int64_t sPostfee::Add(model::Context& ctx, int64_t shopId, const entity::MallFareTemplate& tpl) {
    RequireSaveRight(ctx, shopId);
    utility::Info("运费模板参数：" + JsonText(tpl) + " fare_id: " + std::to_string(tpl.FareId));
    if (tpl.FareName.empty()) throw xerror::FARE_TEMPLATE_NAME_IS_NOT_NULL;
    if (tpl.Region.empty()) throw xerror::REGION_IS_NOT_NULL;
    // Decoded before the transaction opens, so a malformed region fails without taking the shop's
    // lock.
    std::vector<std::string> countries = DecodeRegion(tpl.Region, "解析配送国家出错");

    int64_t fareId = tpl.FareId;
    // The lambda's context hides the outer one on purpose of scope: the reads below must run on
    // the transaction's context, since TemplatesOf locks its rows only when it finds itself inside
    // a transaction.
    db::DB().Transaction(ctx, [&](model::Context& ctx, db::Tx&) {
        // Must come before the templates are read. Otherwise two saves that both add US could each
        // find it free and both store it.
        LockShop(ctx, shopId);
        if (fareId <= 0) {
            utility::Info("解析后的国家：" + JsonText(countries));
            auto [country, found] = Contains(ctx, shopId, countries);
            if (found) {
                utility::Info("解析后的国家：" + country);
                throw xerror::REGION_COUNTRY_IS_NOT_REPEAT;
            }
            fareId = db::Mapped([&] {
                return dao::MallFareTemplate.Ctx(ctx).InsertAndGetId(
                    db::Data{{kTpl.ShopId, shopId},
                             {kTpl.FareName, tpl.FareName},
                             {kTpl.Region, tpl.Region},
                             {kTpl.CreateTime, utility::DateTime::Now()}});
            });
            // Throwing inside the transaction rolls the insert back.
            if (fareId <= 0) throw std::runtime_error("运费模板添加失败");
            return;
        }
        std::optional<entity::MallFareTemplate> current;
        // A missing template arrives as an exception. It is caught so that a missing template and
        // one of another shop give the same refusal below.
        try {
            current = GetTemplateByFareId(ctx, fareId);
        } catch (const std::runtime_error&) {
        }
        if (!current || current->ShopId != shopId) throw xerror::FARE_TEMPLATE_DATA_IS_NULL;
        // The submitted countries against every other template of the shop.
        for (const auto& other : TemplatesOf(ctx, shopId)) {
            // The template's own stored region is no conflict: template 5 holding US and CA may be
            // saved again with US alone, or with US, CA and MX if no other template lists MX.
            if (other.FareId == fareId) continue;
            auto listed = DecodeRegion(other.Region, "解析配送范围出错");
            for (const auto& country : countries)
                if (Lists(listed, country)) throw xerror::REGION_COUNTRY_IS_NOT_REPEAT;
        }
        utility::Info("解析后已添加的国家：" + JsonText(countries));
        db::Data data{{kTpl.ShopId, shopId},
                      {kTpl.FareName, tpl.FareName},
                      {kTpl.Region, tpl.Region},
                      {kTpl.UpdateTime, utility::DateTime::Now()}};
        // An edit that sends no creation time keeps the stored one.
        if (tpl.CreateTime) data.Set(kTpl.CreateTime, *tpl.CreateTime);
        // The fare id alone is enough here, because the shop was compared above within the same
        // transaction.
        db::Mapped([&] { dao::MallFareTemplate.Ctx(ctx).Where(kTpl.FareId, fareId).Update(data); });
    });
    return fareId;
}

// Looks up by fare id alone; callers that act for a shop must compare the returned ShopId
// themselves, as Add and ModeAdd do.
entity::MallFareTemplate sPostfee::GetTemplateByFareId(model::Context& ctx, int64_t fareId) {
    std::optional<entity::MallFareTemplate> row;
    try {
        row = dao::MallFareTemplate.Ctx(ctx).Where(kTpl.FareId, fareId).First<entity::MallFareTemplate>();
    } catch (const db::DbError&) {
        xerror::ThrowIfBusy();  // an outage is busy, not a missing template
    }
    // Absence is thrown, not returned, so the result is always a filled row.
    if (!row) throw std::runtime_error("运费模板数据为空");
    return std::move(*row);
}

// Creates a mode when its carry id is 0 or less, otherwise edits that one, and stores its interval
// conditions in the same transaction. The checks run in a fixed order, which decides the error
// reported when several values are missing.
int64_t sPostfee::ModeAdd(model::Context& ctx, int64_t shopId, const PostfeeModeInp& in) {
    RequireSaveRight(ctx, shopId);
    const entity::MallCarryMode& mode = in.Mode;
    utility::Info("原始参数：" + JsonText(mode) + " carry_sub_mode: " + in.CarrySubMode);
    if (mode.FareId == 0) throw xerror::FARE_ID_IS_NOT_NULL;
    if (mode.CarryName.empty()) throw xerror::CARRY_NAME_IS_NULL;
    if (mode.BillingMethod == 0) throw xerror::BILLING_METHOD_IS_NULL;
    // The mode's own steps are needed only when they set the price. Method 1 does not use steps,
    // and with the extra condition on, each interval condition brings its own values, checked
    // further down.
    if (mode.ExtraCondition == 0 && mode.BillingMethod != 1)
        CheckSteps(mode.BillingMethod, mode.FirstPiece, mode.FirstAmount, mode.SecondPiece,
                   mode.SecondAmount);

    std::vector<SubMode> subs;
    std::string decodeError;
    if (!in.CarrySubMode.empty()) {
        auto decoded = rec::FromJsonText(in.CarrySubMode, subs, kStrict);
        // The failure is held back, not thrown, so that the emptiness check comes first. Clearing
        // drops elements decoded before the error, which would otherwise pass as a usable list.
        if (!decoded) {
            decodeError = decoded.error;
            subs.clear();
        }
        utility::Info("解析后的子数组：" + JsonText(subs));
    }
    // With the extra condition on, a malformed list is reported as missing conditions, just like
    // an empty one. With it off, the same text fails on the next line with the decoding error, and
    // an empty text is accepted.
    if (mode.ExtraCondition == 1 && subs.empty()) throw xerror::EXTRA_CONDITION_DATA_IS_NULL;
    if (!decodeError.empty()) throw std::runtime_error(decodeError);
    if (mode.ExtraCondition == 1) CheckSubModes(mode, subs);

    int64_t carryId = mode.CarryId;
    db::DB().Transaction(ctx, [&](model::Context& ctx, db::Tx&) {
        std::optional<entity::MallFareTemplate> tpl;
        // As in Add, a missing template and another shop's template end in one refusal. The check
        // also covers edits, since an edit may move the mode to a different fare id.
        try {
            tpl = GetTemplateByFareId(ctx, mode.FareId);
        } catch (const std::runtime_error&) {
        }
        if (!tpl || tpl->ShopId != shopId) throw xerror::FARE_TEMPLATE_DATA_IS_NULL;

        db::Data data = ModeData(mode, shopId);
        if (carryId > 0) {
            std::optional<entity::MallCarryMode> current;
            try {
                current = GetModeByCarryId(ctx, carryId);
            } catch (const std::runtime_error&) {
            }
            // The stored mode's shop decides, as the carry id comes from the request and the
            // update below matches on it alone.
            if (!current || current->ShopId != shopId) throw xerror::MODE_DATA_IS_NULL;
            utility::Info("运费方式数据:" + JsonText(*current));
            data.Set(kMode.UpdateTime, utility::DateTime::Now());
            db::Mapped([&] { dao::MallCarryMode.Ctx(ctx).Where(kMode.CarryId, carryId).Update(data); });
        } else {
            // Only a new mode gets a creation time; an update leaves the column untouched.
            data.Set(kMode.CreateTime, utility::DateTime::Now());
            carryId = db::Mapped([&] { return dao::MallCarryMode.Ctx(ctx).InsertAndGetId(data); });
        }
        // Reached by an insert that yields no id; the conditions below need a valid carry id to
        // attach to.
        if (carryId <= 0) throw std::runtime_error("运费方式添加失败");
        // With the extra condition off the stored conditions stay as they are.
        if (mode.ExtraCondition == 1) StoreSubModes(ctx, carryId, mode, subs);
    });
    return carryId;
}

// Like the template lookup, it does not check the shop and throws when the row is absent.
entity::MallCarryMode sPostfee::GetModeByCarryId(model::Context& ctx, int64_t carryId) {
    auto row = db::Mapped([&] {
        return dao::MallCarryMode.Ctx(ctx).Where(kMode.CarryId, carryId).First<entity::MallCarryMode>();
    });
    if (!row) throw std::runtime_error("运费方式数据为空");
    return std::move(*row);
}

// Reads one page of modes, then the conditions of that whole page in a single query, and joins the
// two in memory. This keeps the number of queries fixed whatever the page size.
service::admin::PostfeePage<dao::ModeListContent> sPostfee::ModeList(
    model::Context& ctx, const service::admin::PostfeeModeListFilter& filter) {
    auto m = dao::MallCarryMode.Ctx(ctx).Where(kMode.ShopId, filter.ShopId);
    if (filter.FareId > 0) {
        utility::Info("fare_id:" + std::to_string(filter.FareId));
        m = m.Where(kMode.FareId, filter.FareId);
    }
    std::vector<entity::MallCarryMode> modes;
    service::admin::PostfeePage<dao::ModeListContent> out;
    db::Wrapped([&] {
        out.Total = m.Count();
        // Modes of one template stand together, newest template id first; the carry id settles the
        // order within a template, so pages do not shift between calls.
        modes = m.OrderDesc(kMode.FareId)
                    .OrderDesc(kMode.CarryId)
                    .Page(filter.Page, filter.Limit)
                    .All<entity::MallCarryMode>();
    });
    std::vector<int64_t> ids;
    ids.reserve(modes.size());
    for (const auto& mode : modes) ids.push_back(mode.CarryId);
    std::vector<entity::MallCarrySubMode> subs;
    // A page without modes skips the query, which would have an empty id list.
    if (!ids.empty()) {
        subs = db::Mapped([&] {
            return dao::MallCarrySubMode.Ctx(ctx)
                .WhereIn(kSub.CarryId, ids)
                .OrderAsc(kSub.Id)
                .All<entity::MallCarrySubMode>();
        });
    }
    out.List.reserve(modes.size());
    for (auto& mode : modes) {
        // The mode is moved into the item, so from here its carry id must be read from the item.
        dao::ModeListContent item{std::move(mode), std::nullopt};
        for (const auto& s : subs) {
            if (s.CarryId != item.Mode.CarryId) continue;
            // The list is created at the first match. A mode without conditions keeps an absent
            // list, not an empty one.
            if (!item.SubMode) item.SubMode.emplace();
            item.SubMode->push_back(s);
        }
        out.List.push_back(std::move(item));
    }
    return out;
}

// Drops the fare ids and keeps one country list per template, in fare id order.
std::vector<std::vector<std::string>> sPostfee::GetCountryByShopId(model::Context& ctx, int64_t shopId) {
    std::vector<std::vector<std::string>> out;
    for (auto& [fareId, countries] : RegionsOf(ctx, shopId)) out.push_back(std::move(countries));
    return out;
}

// Passes each fare id with its countries on to ChooseFareId, which makes the choice. A region that
// does not decode fails the call before any choice is made.
int64_t sPostfee::ReturnFareId(model::Context& ctx, int64_t shopId, const std::string& country) {
    return service::admin::ChooseFareId(RegionsOf(ctx, shopId), country);
}

}  // namespace logic::admin
