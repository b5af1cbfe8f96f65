#include "app/logic/mall/postfee/postfee.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <exception>
#include <map>
#include <optional>
#include <tuple>
#include <string>
#include <utility>
#include <vector>

#include "app/com/ctxcache/ctxcache.h"
#include "app/dao/mall_carry_mode.h"
#include "app/dao/mall_carry_sub_mode.h"
#include "app/dao/mall_fare_template.h"
#include "app/dao/mall_shops.h"
#include "app/service/admin/goods.h"
#include "app/service/admin/mallconfig.h"
#include "app/service/admin/postfee.h"
#include "app/service/admin/shop.h"
#include "db/error.h"
#include "utility/logger.h"
#include "utility/money/decimal.h"
#include "utility/record/record_json.h"
#include "xerror/xerror.h"

namespace logic::mall {
namespace {

using money::Decimal;
using service::mall::FreightInp;

const auto& kSub = dao::MallCarrySubModeDao::columns;

// The shop whose templates and carry modes price every shop.
constexpr int64_t kPlatformShopId = 1;

// ---- receiving countries and identity documents -------------------------------------------

// The entries of one "PsCountry" row; FAILED_CONVERT_TO_ARRAY unless it is a JSON array of
// objects with text values, NO_REVIVE_COUNTRY_DATA when it is empty.
std::vector<std::map<std::string, std::string>> CountryEntries(const std::string& config) {
    std::vector<std::map<std::string, std::string>> entries;
    rec::Json j = rec::Json::parse(config, nullptr, false);
    if (j.is_discarded() || !j.is_array() || !rec::Decode(j, entries, {.lenient = false}))
        throw xerror::FAILED_CONVERT_TO_ARRAY;
    if (entries.empty()) throw xerror::NO_REVIVE_COUNTRY_DATA;
    return entries;
}

std::string ValueOf(const std::map<std::string, std::string>& entry, const std::string& key) {
    auto it = entry.find(key);
    return it == entry.end() ? std::string() : it->second;
}

// ---- measures and billing rules ------------------------------------------------------------

struct Measures {
    Decimal pieces;
    Decimal weight;
    Decimal total;
};

// A billing rule: the columns a carry mode and an interval row share.
struct Rule {
    int64_t carryId = 0;
    int method = 0;
    double fixedFreight = 0;
    std::string firstPiece;
    double firstAmount = 0;
    std::string secondPiece;
    double secondAmount = 0;
};

template <class Row>
Rule RuleOf(int64_t carryId, const Row& r) {
    return Rule{carryId,       r.BillingMethod, r.FixedFreight, r.FirstPiece,
                r.FirstAmount, r.SecondPiece,   r.SecondAmount};
}

// The whole number of a text, none for anything else.
std::optional<int64_t> IntOf(const std::string& text) {
    int64_t v = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return v;
}

// The fee of a rule in the platform shop's currency; none when the rule cannot be priced (a
// continued step of 0 or less, or not a whole number, once the measure passes the first).
std::optional<Decimal> RuleFee(const Rule& r, const Measures& m) {
    if (r.method == 1) return Decimal::FromDouble(r.fixedFreight);
    const Decimal& measure = r.method == 2 ? m.weight : m.pieces;
    Decimal first(IntOf(r.firstPiece).value_or(0));
    Decimal firstAmount = Decimal::FromDouble(r.firstAmount);
    if (measure <= first) return firstAmount;
    auto step = IntOf(r.secondPiece);
    if (!step || *step <= 0) {
        utility::Info("运费方式续重/续件无效，不参与计价：carry_id " + std::to_string(r.carryId) +
                      ", second_piece \"" + r.secondPiece + "\"");
        return std::nullopt;
    }
    Decimal steps = (measure - first).Div(Decimal(*step), 0, money::Rounding::Ceiling);
    return steps * Decimal::FromDouble(r.secondAmount) + firstAmount;
}

// Whether the interval row covers the measure (bounds inclusive; a bound that is not a number
// covers nothing).
bool Covers(const entity::MallCarrySubMode& row, const Decimal& measure) {
    auto start = Decimal::Parse(row.StartInterval);
    auto end = Decimal::Parse(row.EndInterval);
    return start && end && *start <= measure && measure <= *end;
}

// The platform shop's carry modes for the country, each with its interval rows; none when the
// platform has no template for the country or the template has no modes.
struct PricedModes {
    std::vector<entity::MallCarryMode> modes;
    std::map<int64_t, std::vector<entity::MallCarrySubMode>> subs;  // none read: the mode is left out
};

// A template of the platform shop with one of its carry modes (all of the mode's columns zero
// or empty when the template has none).
struct TemplateMode {
    int64_t TplFareId = 0;
    std::string TplRegion;
    entity::MallCarryMode Mode;
    static constexpr auto fields = std::tuple{
        rec::Field{"tpl_fare_id", &TemplateMode::TplFareId},
        rec::Field{"tpl_region", &TemplateMode::TplRegion},
        rec::Embed<TemplateMode, entity::MallCarryMode>{&TemplateMode::Mode},
    };
};

// The platform's templates and their carry modes in one read; the template for the country is
// the lowest fare id whose region lists it, every region decoding (a region that is no JSON list
// of texts fails the lookup).
std::optional<PricedModes> PlatformModes(model::Context& ctx, const std::string& country) {
    std::vector<TemplateMode> rows;
    try {
        rows = db::Mapped([&] {
            return ctxcache::Through<std::vector<TemplateMode>>(ctx, ctxcache::Key("platform-fare-modes", {}), [&] {
                return dao::MallFareTemplate.Ctx(ctx)
                    .As("t")
                    .LeftJoin(dao::MallCarryMode.Meta(), "m", "m.fare_id = t.fare_id AND m.shop_id = t.shop_id")
                    .Fields("t.fare_id AS tpl_fare_id, t.region AS tpl_region, m.*")
                    .Where("t.shop_id", kPlatformShopId)
                    .OrderAsc("t.fare_id")
                    .OrderAsc("m.carry_id")
                    .All<TemplateMode>();
            });
        });
    } catch (const std::exception& e) {
        utility::Info(std::string("运费模板查询失败：") + e.what());
        xerror::ThrowIfBusy();  // an outage is busy, not "no freight"
        return std::nullopt;
    }
    std::vector<std::pair<int64_t, std::vector<std::string>>> regions;
    for (const auto& r : rows) {
        if (!regions.empty() && regions.back().first == r.TplFareId) continue;
        std::vector<std::string> countries;
        auto decoded = rec::FromJsonText(r.TplRegion, countries, {.lenient = false});
        if (!decoded) {
            utility::Info(std::string("运费模板查询失败：") + decoded.error);
            return std::nullopt;
        }
        regions.emplace_back(r.TplFareId, std::move(countries));
    }
    const int64_t fareId = service::admin::ChooseFareId(regions, country);
    if (fareId == 0) return std::nullopt;

    PricedModes out;
    for (auto& r : rows)
        if (r.TplFareId == fareId && r.Mode.CarryId != 0) out.modes.push_back(std::move(r.Mode));
    if (out.modes.empty()) return std::nullopt;
    // The interval rows of every mode with the extra condition, in one read.
    std::vector<int64_t> conditioned;
    for (const auto& mode : out.modes)
        if (mode.ExtraCondition == 1) conditioned.push_back(mode.CarryId);
    if (conditioned.empty()) return out;
    try {
        std::string ids = ctxcache::Ids(conditioned);
        auto subs = db::Mapped([&] {
            return ctxcache::Through<std::vector<entity::MallCarrySubMode>>(
                ctx, ctxcache::Key("carry-sub-modes", {ids}), [&] {
                    return dao::MallCarrySubMode.Ctx(ctx)
                        .WhereIn(kSub.CarryId, conditioned)
                        .OrderAsc(kSub.Id)
                        .All<entity::MallCarrySubMode>();
                });
        });
        for (auto id : conditioned) out.subs[id];
        for (auto& row : subs) out.subs[row.CarryId].push_back(std::move(row));
    } catch (const std::exception& e) {
        utility::Info(std::string("运费区间条件查询失败：") + e.what());
        xerror::ThrowIfBusy();  // an outage is busy, not "no freight"
    }
    return out;
}

// ---- currencies ------------------------------------------------------------------------------

dao::Shop ShopInfo(model::Context& ctx, int64_t shopId) {
    try {
        return service::admin::Shop().GetFullShopInfoByShopId(ctx, shopId);
    } catch (const std::exception&) {
        xerror::MissingUnlessBusy(xerror::SHOP_DOES_NOT_EXIST);
    }
}

// What a platform amount is divided by to state it in the shop's quote currency: the shop's
// rate of the platform's quote currency (units of it per unit of the shop's own); 1 for the
// platform shop, for equal quote currencies and when the shop lists no such rate or a rate 0.
Decimal RateOf(model::Context& ctx, int64_t shopId, std::optional<dao::Shop>& platform) {
    if (shopId == kPlatformShopId) return Decimal(1);
    if (!platform) platform = ShopInfo(ctx, kPlatformShopId);
    dao::Shop shop = ShopInfo(ctx, shopId);
    const std::string& quote = platform->CurrencySetter.QuoteCurrency;
    if (shop.CurrencySetter.QuoteCurrency == quote) return Decimal(1);
    for (const auto& r : shop.CurrencySetter.ExchangeRates) {
        if (r.Currency != quote) continue;
        if (r.Rate == 0) break;
        return Decimal::FromDouble(r.Rate);
    }
    return Decimal(1);
}

}  // namespace

std::string sPostfee::idcardVerifyNumber(model::Context&, std::string_view first17) {
    static constexpr int kWeights[17] = {7, 9, 10, 5, 8, 4, 2, 1, 6, 3, 7, 9, 10, 5, 8, 4, 2};
    static constexpr const char* kCheck[11] = {"1", "0", "X", "9", "8", "7", "6", "5", "4", "3", "2"};
    int sum = 0;
    for (size_t i = 0; i < first17.size() && i < 17; ++i) {
        char ch = first17[i];
        if (ch >= '0' && ch <= '9') sum += (ch - '0') * kWeights[i];
    }
    return kCheck[sum % 11];
}

dao::PostFeeList sPostfee::CalculateFreight(model::Context& ctx, const FreightInp& in, bool& idCheck) {
    idCheck = false;
    // Every line's shop must serve the country, under its identity-document rule.
    for (const auto& line : in.OrderItems) {
        auto rows = service::admin::MallConfig().All(ctx, line.ShopId, "PsCountry");
        if (rows.empty()) throw xerror::NO_REVIVE_COUNTRY_DATA;
        std::vector<std::string> codes;
        for (const auto& row : rows) {
            auto entries = CountryEntries(row.Config);
            const std::map<std::string, std::string>* match = nullptr;
            for (const auto& e : entries) {
                codes.push_back(ValueOf(e, "simple_speech"));
                if (!match && codes.back() == in.Country) match = &e;
            }
            if (match) idCheck = ValueOf(*match, "is_open") == "1";
            if (std::find(codes.begin(), codes.end(), in.Country) == codes.end())
                throw xerror::REVIVE_COUNTRY_OUT_OF_RANGE;
            if (in.IdNumber.empty() && in.IdName.empty()) {
                if (idCheck) throw xerror::OPEN_CHECK_ID_CARD;
                continue;
            }
            if (in.IdNumber.size() != 18) throw xerror::ID_NUMBER_LENGTH_ERROR;
            bool ascii = std::all_of(in.IdNumber.begin(), in.IdNumber.end(),
                                     [](char ch) { return static_cast<unsigned char>(ch) < 0x80; });
            if (!ascii) throw xerror::ID_NUMBER_ERROR;
            char last = static_cast<char>(std::toupper(static_cast<unsigned char>(in.IdNumber[17])));
            if (idcardVerifyNumber(ctx, std::string_view(in.IdNumber).substr(0, 17)) != std::string(1, last))
                throw xerror::ID_NUMBER_ERROR;
        }
    }

    std::map<int64_t, std::vector<const entity::MallOrderItems*>> byShop;
    for (const auto& line : in.OrderItems) byShop[line.ShopId].push_back(&line);

    dao::PostFeeList out;
    std::optional<dao::Shop> platform;
    std::optional<std::optional<PricedModes>> modes;  // read once, for the first shop that needs it
    std::map<int64_t, Decimal> weights;               // goods weight by good id; unreadable: none
    for (const auto& [shopId, lines] : byShop) {
        Decimal rate = RateOf(ctx, shopId, platform);
        if (!modes) modes = PlatformModes(ctx, in.Country);
        if (!*modes) continue;

        Measures m;
        for (const auto* line : lines) {
            Decimal num(line->Num);
            m.pieces += num;
            m.total += Decimal::FromDouble(line->Price) * num;
            auto w = weights.find(line->GoodId);
            if (w == weights.end()) {
                if (auto known = in.Weights.find(line->GoodId); known != in.Weights.end())
                    w = weights.emplace(line->GoodId, Decimal::FromDouble(known->second)).first;
            }
            if (w == weights.end()) {
                Decimal weight;
                try {
                    weight = Decimal::FromDouble(service::admin::Goods().GetOne(ctx, line->GoodId).weight);
                } catch (const std::exception& e) {
                    utility::Info("商品重量读取失败：good_id " + std::to_string(line->GoodId) + ", " +
                                  e.what());
                }
                w = weights.emplace(line->GoodId, weight).first;
            }
            m.weight += num * w->second;
        }

        dao::Fees& fees = out[shopId];
        auto offer = [&](const entity::MallCarryMode& mode, const Rule& rule) {
            auto fee = RuleFee(rule, m);
            if (!fee) return;
            fees.push_back(dao::Fee{mode.CarryId, mode.CarryName, fee->Div(rate).ToDouble(), mode.Remark});
        };
        for (const auto& mode : (*modes)->modes) {
            if (mode.ExtraCondition != 1) {
                offer(mode, RuleOf(mode.CarryId, mode));
                continue;
            }
            auto subs = (*modes)->subs.find(mode.CarryId);
            if (subs == (*modes)->subs.end()) continue;
            const Decimal& measure = mode.ConditionInterval == 1   ? m.total
                                     : mode.ConditionInterval == 2 ? m.weight
                                                                   : m.pieces;
            for (const auto& row : subs->second)
                if (Covers(row, measure)) offer(mode, RuleOf(mode.CarryId, row));
        }
        dao::SortFees(fees);
    }
    return out;
}

}  // namespace logic::mall
