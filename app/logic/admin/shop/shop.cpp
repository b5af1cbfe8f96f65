/*
 * Creates shops with what belongs to them, reads and lists them, and turns their JSON settings
 * columns into typed records. GetFullShopInfoByShopId is the centre of the settings side: it loads
 * the row, decodes or defaults the columns, and feeds the currency methods. Staff bindings are
 * written by UpdateBindShop and read back by List, where having none means falling back to the
 * merchant's shops.
 */
#include "app/logic/admin/shop/shop.h"

#include <charconv>
#include <string>

#include "app/dao/admin_submember_shop.h"
#include "app/dao/cached_rows.h"
#include "app/dao/mall_payment_method.h"
#include "app/dao/mall_shop_view.h"
#include "app/model/do/admin_submember_shop.h"
#include "app/service/admin/shopdomain.h"
#include "app/service/admin/submember.h"
#include "app/service/admin/warehouse.h"
#include "app/service/msgservice/mailservice/mailservice.h"
#include "db/error.h"
#include "utility/cfgutil/cfgutil.h"
#include "utility/logger.h"
#include "utility/record/record_json.h"

namespace logic::admin {
namespace {

// The shop's row; db::NoRows for an unknown shop.
entity::MallShops ShopRow(model::Context& ctx, int64_t shopId) {
    auto row = dao::ShopById(ctx, shopId);
    if (!row) throw db::NoRows();
    return *row;
}

// "host:port" (digits after the last colon) stands for itself; a bare host gets the shop's
// own sub-domain "store<id>.<host>".
std::string MainDomainOf(int64_t shopId, const std::string& setting) {
    // For shop 12, "localhost:8080" stays as it is and "example.com" becomes
    // "store12.example.com". The length test keeps "example.com:" from passing as having a port,
    // because a digit search starting at the end of the text finds nothing to object to.
    size_t colon = setting.rfind(':');
    bool hasPort = colon != std::string::npos && colon > 0 && colon + 1 < setting.size() &&
                   setting.find_first_not_of("0123456789", colon + 1) == std::string::npos;
    if (hasPort) return setting;
    return "store" + std::to_string(shopId) + "." + setting;
}

// Shared by the currency and payment columns, so both are decoded under the same rules.
constexpr rec::DecodeOptions kDecode{.lenient = false, .exactKeys = true};

// Used for a shop whose currency column is empty. Such a shop therefore has a rate of 1.0 for USD
// and 10.0 for CNY, and GetCurrencyRate refuses other codes.
dao::CurrencySetter DefaultCurrencySetter() {
    dao::CurrencySetter out;
    out.QuoteCurrency = "USD";
    out.ExchangeRates = {{"USD", 1.0}, {"CNY", 10.0}};
    return out;
}

// A settings column must hold a JSON object that decodes into the record.
template <class R>
bool DecodeSetter(const std::string& text, R& out) {
    // The last argument turns parse exceptions off: malformed text gives a discarded value, which
    // fails the object test below. Callers thus see one false for bad JSON, for a non-object such
    // as [1], and for a record that does not decode, and choose the error themselves.
    rec::Json j = rec::Json::parse(text, nullptr, false);
    if (!j.is_object()) return false;
    return static_cast<bool>(rec::Decode(j, out, kDecode));
}

}  // namespace

int64_t sShop::Add(model::Context& ctx, const entity::MallShops& shop) {
    int64_t shopId = 0;
    // The lambda's ctx hides the outer one, so the calls inside run on the transaction's context.
    // An error thrown by a later step, such as the host already being taken, also undoes the shop
    // row.
    dao::MallShops.Transaction(ctx, [&](model::Context& ctx, db::Tx&) {
        entity::MallShops row = shop;
        // Clears an id the caller may have set; the id comes from the insert and is needed by the
        // steps after it.
        row.ShopId = 0;
        // Stored the way the mail service opens it.
        row.EmailSetter = mailservice::SealEmailSetter(row.EmailSetter);
        shopId = db::Mapped([&] { return dao::MallShops.Ctx(ctx).InsertAndGetId(row); });
        dao::MallShopView.InsertDefaultShopView(ctx, shopId);

        std::string mainDomain = cfgutil::Get("server.mainDomain");
        if (mainDomain.empty()) {
            utility::Error("域名配置为空：server.mainDomain");
            return;
        }
        entity::MallShopDomain domain;
        domain.ShopId = shopId;
        domain.Domain = MainDomainOf(shopId, mainDomain);
        // The generated host becomes the shop's main domain, which GetMain of the domain service
        // finds through IsMain 1.
        domain.Type = "http";
        domain.IsMain = 1;
        service::admin::Shopdomain().Add(ctx, domain);
        service::admin::WareHouse().CreateDefaultWarehouse(ctx, shopId);
    });
    return shopId;
}

entity::MallShops sShop::Get(model::Context& ctx, int64_t accountId) {
    return db::Mapped([&] {
        return dao::MallShops.Ctx(ctx)
            .Where(dao::MallShops.Columns().UserId, accountId)
            .One<entity::MallShops>();
    });
}

entity::MallShops sShop::GetByShopId(model::Context& ctx, int64_t shopId) {
    try {
        return ShopRow(ctx, shopId);
    } catch (const db::DbError& e) {
        // Missing only when the database says so; a failed read is its mapped error.
        if (e.NoRows()) throw xerror::SHOP_DOES_NOT_EXIST;
        // Has to stay inside the catch block, because std::current_exception is null outside it.
        throw *xerror::ormError::Handle(std::current_exception());
    }
}

// The keys of data are column names, and only the columns it holds are written.
void sShop::UpdateByShopId(model::Context& ctx, int64_t shopId, const db::Data& data) {
    db::Mapped([&] { dao::MallShops.Ctx(ctx).Where(dao::MallShops.Columns().ShopId, shopId).Update(data); });
}

void sShop::Update(model::Context& ctx, int64_t shopId, const db::Data& data) { UpdateByShopId(ctx, shopId, data); }

// One entry per payment method row in id order, so a currency used by two methods appears twice.
// No rows at all is NO_DATA and not an empty list.
std::vector<std::string> sShop::GetTransCurrencies(model::Context& ctx) {
    const auto& cols = dao::MallPaymentMethod.Columns();
    auto out = db::Mapped([&] {
        return dao::MallPaymentMethod.Ctx(ctx).OrderAsc(cols.Id).Array<std::string>(cols.TransCurrency);
    });
    if (out.empty()) throw xerror::NO_DATA;
    return out;
}

service::admin::ShopPage sShop::List(model::Context& ctx, const service::admin::ShopListFilter& filter) {
    const auto& cols = dao::MallShops.Columns();
    auto q = dao::MallShops.Ctx(ctx);
    // A positive SubmemberId lists the bound shops, or the merchant's when nothing is bound.
    // SubmemberId 0 with a MemberId lists that merchant's shops. With both at 0, or with a
    // negative SubmemberId, no owner filter applies and the page runs over all shops.
    if (filter.SubmemberId > 0) {
        std::vector<int64_t> bound;
        try {
            for (const auto& b : service::admin::Submembershop().GetAllBindShop(ctx, filter.SubmemberId))
                bound.push_back(b.ShopId);
        } catch (const db::DbError&) {
            bound.clear();  // an unreadable binding list counts as none
        }
        q = bound.empty() ? q.Where(cols.UserId, filter.MemberId) : q.WhereIn(cols.ShopId, bound);
    } else if (filter.MemberId != 0 && filter.SubmemberId == 0) {
        q = q.Where(cols.UserId, filter.MemberId);
    }
    service::admin::ShopPage out;
    db::Wrapped([&] {
        // Total is taken before paging: 45 matching shops at a limit of 20 give Total 45 with 20
        // rows.
        out.Total = q.Count();
        out.List = q.OrderDesc(cols.ShopId).Page(filter.Page, filter.Limit).All<entity::MallShops>();
    });
    return out;
}

dao::Shop sShop::GetFullShopInfoByShopId(model::Context& ctx, int64_t shopId) {
    dao::Shop out;
    out.MallShops = db::Mapped([&] { return ShopRow(ctx, shopId); });
    const entity::MallShops& row = out.MallShops;
    // An empty column means "not configured" and gets defaults, while a filled column that does
    // not decode is an error. Keeping the two apart stops a damaged setting from quietly turning
    // into the default rates.
    if (row.CurrencySetter.empty()) {
        out.CurrencySetter = DefaultCurrencySetter();
    } else if (!DecodeSetter(row.CurrencySetter, out.CurrencySetter)) {
        throw xerror::CURRENCY_SETTER_WRONG;
    }
    if (row.PaymentSetter.empty()) {
        // The merchant id then comes from the server configuration, with 0 passed as the fallback.
        out.PaymentSetter.MerchantId = static_cast<uint64_t>(cfgutil::GetInt("dOvra.merchant_id", 0));
    } else if (!DecodeSetter(row.PaymentSetter, out.PaymentSetter)) {
        throw xerror::PAYMENT_SETTER_WRONG;
    }
    out.EmailSetter = mailservice::ShopEmailSetter(out.MallShops);
    return out;
}

// A caller that already holds the shop passes it to avoid another load; shopId is then not used.
// With nullptr the shop is loaded here, and errors from that load pass through.
double sShop::GetCurrencyRate(model::Context& ctx, int64_t shopId, const std::string& code, const dao::Shop* shop) {
    // Declared outside the if because shop points at it until the function returns.
    dao::Shop loaded;
    if (shop == nullptr) {
        loaded = GetFullShopInfoByShopId(ctx, shopId);
        shop = &loaded;
    }
    double rate = 0;
    // The loop does not stop at a match, so the last entry wins when a code is listed twice. A
    // rate of 0 afterwards means either that the code is missing or that it is stored as 0; both
    // are refused, so callers never receive 0 as a rate.
    for (const auto& r : shop->CurrencySetter.ExchangeRates)
        if (r.Currency == code) rate = r.Rate;
    if (rate == 0) throw xerror::CURRENCY_SETTER_WRONG;
    return rate;
}

std::vector<consts::CurrencyInfo> sShop::GetCurrencyList(model::Context& ctx, int64_t shopId) {
    dao::Shop shop;
    try {
        shop = GetFullShopInfoByShopId(ctx, shopId);
    } catch (const std::exception&) {
        // A shop that cannot be loaded or decoded still offers USD, so this method does not pass
        // on the errors GetCurrencyRate would.
        return {consts::CurrencyUSD()};
    }
    if (shop.CurrencySetter.ExchangeRates.empty()) return {consts::CurrencyUSD()};
    std::vector<consts::CurrencyInfo> out;
    for (const auto& r : shop.CurrencySetter.ExchangeRates) {
        // Entries with rate 0 are left out, as GetCurrencyRate would refuse them, and so are codes
        // FindCurrency does not know. USD 1.0, EUR 0 and CNY 10.0 give USD and CNY, provided both
        // are known. If no entry passes, the list is empty.
        if (r.Rate == 0) continue;
        if (const consts::CurrencyInfo* info = consts::FindCurrency(r.Currency)) out.push_back(*info);
    }
    return out;
}

// Empty text means no id and gives 0. Otherwise the id has to be a JSON string: a bare number in
// the JSON is refused.
uint64_t sShop::GetShopCorVelMchID(const std::string& paymentSetter) {
    if (paymentSetter.empty()) return 0;
    rec::Json j = rec::Json::parse(paymentSetter, nullptr, false);
    if (!j.is_object() || !j.contains("corvel_mch_id") || !j["corvel_mch_id"].is_string())
        throw xerror::PAYMENT_SETTER_WRONG;
    const std::string digits = j["corvel_mch_id"].get<std::string>();
    uint64_t out = 0;
    // The end pointer has to reach the end of the text, so "12a" is refused although 12 was
    // parsed. A sign, a leading space and a value too large for 64 bits are refused as well;
    // "1024" gives 1024.
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), out);
    if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size())
        throw xerror::PAYMENT_SETTER_WRONG;
    return out;
}

void sShop::UpdateBindShop(model::Context& ctx, int64_t subId, const std::vector<int64_t>& shopIds) {
    const auto& cols = dao::AdminSubmemberShop.Columns();
    db::Wrapped([&] {
        dao::AdminSubmemberShop.Transaction(ctx, [&](model::Context& ctx, db::Tx&) {
            // The list replaces the former bindings. Deleting and inserting in one transaction
            // means a failed insert does not leave the staff account without its old ones.
            dao::AdminSubmemberShop.Ctx(ctx).Where(cols.SubmemberId, subId).Delete();
            // An empty list ends with no bindings, which List takes as access to the merchant's
            // shops and not as access to none.
            if (shopIds.empty()) return;
            std::vector<do_::AdminSubmemberShop> rows;
            rows.reserve(shopIds.size());
            for (int64_t shopId : shopIds) {
                do_::AdminSubmemberShop row;
                row.SubmemberId = subId;
                row.ShopId = shopId;
                rows.push_back(row);
            }
            dao::AdminSubmemberShop.Ctx(ctx).Insert(rows);
        });
    });
}

}  // namespace logic::admin
