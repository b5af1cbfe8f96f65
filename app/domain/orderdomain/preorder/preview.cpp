/*
 * Prices a checkout request into one order per shop and returns the result with the problems met
 * on the way. Solute runs first: it reads the SKUs and fills component_, weights_ and addresses_.
 * PreviewSummary then adds shipping through ExpressMatch, caches the component, applies promotion
 * codes through PromoMatch, and builds the result with rates, discount, insurance and tax. These
 * steps change component_ in place, so their order decides the amounts. Some failures are thrown
 * at once, others are gathered as Problems so that one answer can carry several.
 */
#include "app/domain/orderdomain/preorder/preview.h"

#include <charconv>
#include <exception>
#include <optional>
#include <set>
#include <system_error>

#include "app/domain/orderdomain/preorder/cache.h"
#include "app/domain/orderdomain/preorder/catalogue.h"
#include "app/domain/orderdomain/preorder/orderid.h"
#include "app/domain/orderdomain/preorder/pricing.h"
#include "app/domain/orderdomain/preorder/promo.h"
#include "app/service/admin/shop.h"
#include "app/service/mall/address.h"
#include "app/service/mall/benefitcode.h"
#include "app/service/mall/postfee.h"
#include "utility/logger.h"
#include "utility/money/decimal.h"
#include "utility/timeutil/timeutil.h"
#include "xerror/detailed.h"
#include "xerror/xerror.h"

namespace preorder {
namespace {

using money::Decimal;

// Passed to the cache when the preview is stored: 30 minutes, as long as kPrepayWindowSeconds but
// set separately.
constexpr int64_t kPreviewSeconds = 1800;

// The whole text as a decimal number of type T.
template <class T>
std::optional<T> ParseNumber(const std::string& text) {
    T v{};
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    // from_chars stops at the first character it can't use, so the end check is what refuses
    // "12a". Empty text, a leading space or plus sign and a value too large for T also give
    // nullopt, while "0" is a valid 0.
    if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return v;
}

// An exception_ptr gives no access to what it holds, so it is rethrown here just to read its text.
std::string PreviewErrorText(const std::exception_ptr& e) {
    try {
        std::rethrow_exception(e);
    } catch (const std::exception& x) {
        return x.what();
    } catch (...) {
        return "unknown error";
    }
}

bool IsUnsetChoice(const std::string& v) { return v.empty() || v == "0"; }

// Serves order rows and billing rows alike through their common field names; the address's id and
// owner are not copied.
template <class Row>
void CopyAddress(Row& to, const entity::MallAddress& from) {
    to.Country = from.Country;
    to.State = from.State;
    to.City = from.City;
    to.Street = from.Street;
    to.Apartment = from.Apartment;
    to.ZipCode = from.ZipCode;
    to.Phone = from.Phone;
    to.FirstName = from.FirstName;
    to.LastName = from.LastName;
}

// The largest amount an amount column holds (DECIMAL(12,2)).
const money::Decimal& MaxStoredAmount() {
    static const money::Decimal max = money::Decimal::FromString("9999999999.99");
    return max;
}

xerror::Error AmountRefused(const std::string& why) {
    return xerror::Detailed(xerror::CALCULATE_ORDER_AMOUNT_ERROR, why);
}

// The first amount of the orders (in one currency) that the order rows cannot hold, or an order
// with nothing to pay (the gateway collects amounts above 0 only).
std::optional<xerror::Error> UnstorableAmount(const dao::PreorderResult& result, const std::string& currency) {
    auto check = [&](const std::string& order, const char* what, double v) -> std::optional<xerror::Error> {
        const auto d = money::Decimal::FromDouble(v);
        // The limit itself passes: 9999999999.99 is accepted and 10000000000.00 refused. Abs
        // applies the same limit to negative amounts.
        if (d.Abs() > MaxStoredAmount())
            return AmountRefused("order " + order + ": its " + what + " " + d.ToString() + (currency.empty() ? "" : " " + currency) +
                                 " is more than " + MaxStoredAmount().ToString());
        return std::nullopt;
    };
    for (const auto& [shop, entry] : result.Orders) {
        const auto& o = entry.Order;
        for (const auto& line : entry.OrderItem) {
            if (auto e = check(o.OrderId, "unit price", line.Price)) return e;
            if (auto e = check(o.OrderId, "line amount", line.TotalPayment)) return e;
        }
        const std::pair<const char*, double> amounts[] = {
            {"total", o.TotalCount}, {"payment", o.Payment},   {"shipping fee", o.PostFee},
            {"discount", o.Discount}, {"tax", o.TaxFee},        {"insurance fee", o.InsuranceFee}};
        for (const auto& [what, v] : amounts)
            if (auto e = check(o.OrderId, what, v)) return e;
        const auto pay = money::Decimal::FromDouble(o.Payment);
        if (pay.IsNegative() || pay.IsZero()) return AmountRefused("order " + o.OrderId + " has nothing to pay");
    }
    // Orders that each fit can still add up to too much: two of 6000000000.00 pass one by one, but
    // their sum of 12000000000.00 does not.
    if (auto e = check("total", "payment", result.Payment)) return e;
    return std::nullopt;
}

}  // namespace

Preview::Preview(model::Context ctx, orderdomain::OrderRequest request, std::string transCurrency)
    : ctx_(std::move(ctx)), request_(std::move(request)), transCurrency_(std::move(transCurrency)) {}

// Each address is read once between two runs of Solute, although the country, shipping and billing
// steps may all ask for it. A read that throws stores nothing, so the next call tries again.
entity::MallAddress Preview::OwnAddress(uint64_t id) {
    auto known = addresses_.find(id);
    if (known == addresses_.end())
        known = addresses_.emplace(id, service::mall::Address().GetByAddressId(ctx_, id)).first;
    // Checked on every call, also for an address already in the map, so another member's address
    // is never returned.
    if (known->second.MemberId != request_.MemberId) throw xerror::NO_DATA;
    return known->second;
}

Problems Preview::Solute() {
    // Start from nothing, because the lines and orders below are appended and a second run would
    // otherwise add to the first.
    component_ = dao::OrderComponent{};
    problems_.clear();
    addresses_.clear();
    weights_.clear();

    std::vector<int64_t> skuIds;
    for (const auto& line : request_.ShoppingList) {
        auto id = ParseNumber<int64_t>(line.SkuId);
        if (!id) throw xerror::WRONG_SKU_ID;
        skuIds.push_back(*id);
    }
    if (skuIds.empty()) throw xerror::NO_SKU_INFO;
    auto found = CheckoutSkus(ctx_, skuIds, request_.ViewId);
    // The map points into found, which therefore has to stay alive and unchanged until the lines
    // are built. A SKU asked for twice finds the same row for both of its lines.
    std::map<int64_t, const CheckoutSku*> byId;
    for (const auto& s : found) byId.emplace(s.Sku.SkuId, &s);
    if (byId.empty()) throw xerror::NO_GOODS_INFO;

    auto now = timeutil::NowUTC();
    std::vector<entity::MallOrderItems> lines;
    for (size_t i = 0; i < skuIds.size(); ++i) {
        const auto& want = request_.ShoppingList[i];
        auto it = byId.find(skuIds[i]);
        // CheckoutSkus returns just the SKUs that exist, so one unknown id among known ones is
        // noticed here and ends the preview.
        if (it == byId.end()) throw xerror::NO_SKU_INFO;
        const auto& sku = it->second->Sku;
        const auto& goods = it->second->Goods;
        if (goods.is_gift == 1) throw xerror::NOT_FOR_SALE_ITEMS;
        // Unlike a gift, goods off the shelves are only noted as a problem and the line is still
        // priced.
        if (goods.on_shelves == 2)
            problems_.push_back(std::make_exception_ptr(xerror::GOODS_OFF_THE_SHELVES));
        // CheckoutSkus has already thrown for a stock of 0, so this notes a stock that is too
        // small: 2 left with 3 wanted is a problem, 3 left is not.
        if (sku.StockNum < want.Num) problems_.push_back(std::make_exception_ptr(xerror::GOODS_OUT_OF_STOCK));
        // Kept by goods id for the freight calculation in ExpressMatch; SKUs of the same goods
        // share one entry.
        weights_[sku.GoodId] = goods.weight;
        entity::MallOrderItems line;
        line.ShopId = sku.ShopId;
        line.GoodId = sku.GoodId;
        line.Title = goods.title;
        line.ImgUrl = sku.SkuImage;
        line.SkuId = sku.SkuId;
        line.SkuProp = want.SkuProp;
        line.Num = want.Num;
        line.IsGift = goods.is_gift;
        line.Price = sku.Price;
        line.CreateTime = now;
        lines.push_back(std::move(line));
    }

    // One order per shop, its lines in request order.
    std::map<int64_t, std::vector<entity::MallOrderItems>> byShop;
    // The map sorts by shop id, so the orders and component_.OrderItems come out in ascending shop
    // order, not in the order of the request.
    for (auto& line : lines) byShop[line.ShopId].push_back(std::move(line));
    Decimal payment;
    for (auto& [shopId, shopLines] : byShop) {
        std::string orderId;
        try {
            orderId = NewOrderId();
        } catch (const std::exception& e) {
            utility::Error(std::string("order id: ") + e.what());
            throw xerror::UNABLE_GEN_ORDER_ID;
        }
        Decimal amount;
        for (auto& line : shopLines) {
            line.OrderId = orderId;
            // Each line is rounded before it is added, so the order amount is the sum of the line
            // amounts as stored: 19.99 times 3 gives 59.97, and that figure goes into the sum.
            Decimal lineAmount = (Dec(line.Price) * Decimal(line.Num)).Round();
            line.TotalPayment = lineAmount.ToDouble();
            amount = (amount + lineAmount).Round();
            component_.OrderItems.push_back(line);
        }
        entity::MallOrder order;
        order.OrderId = orderId;
        order.ShopId = shopId;
        // Both start as the goods amount alone; ExpressMatch later adds the postage to each.
        order.Payment = order.TotalCount = amount.ToDouble();
        component_.SubOrders.push_back(std::move(order));
        payment += amount;
    }
    component_.MemberId = request_.MemberId;
    component_.PreviewSerialId = request_.PreviewSerialId;
    component_.PreviewId = "preview_" + std::to_string(request_.MemberId);
    component_.Payment = component_.TotalCount = payment.Round().ToDouble();

    auto addressId = ParseNumber<uint64_t>(request_.AddressId);
    if (!addressId) problems_.push_back(std::make_exception_ptr(xerror::WRONG_ADDRESS_ID));
    try {
        // The country is needed for freight, so a failure here is thrown as well as noted, and the
        // caller then gets the exception instead of the problem list. An id that did not parse is
        // looked up as 0.
        component_.Country = OwnAddress(addressId.value_or(0)).Country;
    } catch (...) {
        problems_.push_back(std::current_exception());
        throw;
    }
    return problems_;
}

// Picks a carry mode for each shop and adds its postage to the order and to the totals. It needs
// the lines, country and weights from Solute and must run once per Solute, since a second run
// would add the postage again.
Preview::Shipping Preview::ExpressMatch(bool strict) {
    component_.IdName = request_.IdName;
    component_.IdNumber = request_.IdNumber;
    Shipping out;
    service::mall::FreightInp in{component_.OrderItems, component_.Country, component_.IdName,
                                 component_.IdNumber, weights_};
    auto fees = service::mall::Postfee().CalculateFreight(ctx_, in, out.identityCheck);
    // Thrown before any amount is touched, so component_ keeps its prices without shipping.
    if (fees.empty()) throw xerror::CANNOT_SHIP_WHERE_PLACE;
    component_.Expresses.clear();
    for (const auto& [shopId, options] : fees) {
        auto& list = component_.Expresses[std::to_string(shopId)];
        for (const auto& f : options)
            list.push_back(dao::Express{std::to_string(f.CarryId), f.Name, f.PostFee, f.Remark});
    }
    std::map<int64_t, std::string> requested;
    // A shop id that does not parse is filed under 0, and a later entry for the same shop replaces
    // an earlier one.
    for (const auto& e : request_.Express) requested[ParseNumber<int64_t>(e.ShopId).value_or(0)] = e.CarryId;

    Decimal shipping;
    std::optional<xerror::Error> refused;  // strict: a choice that is none of the shop's options
    for (auto& order : component_.SubOrders) {
        dao::Express chosen;
        auto options = component_.Expresses.find(std::to_string(order.ShopId));
        const bool offered = options != component_.Expresses.end() && !options->second.empty();
        auto want = requested.find(order.ShopId);
        bool found = false;
        if (offered) {
            // The shop's first option is the default. It stays when the request names no carry
            // mode for the shop or one that is not offered; with no options at all, chosen remains
            // an empty Express.
            chosen = options->second.front();
            if (want != requested.end()) {
                for (const auto& o : options->second)
                    if (o.CarryId == want->second) {
                        chosen = o;
                        found = true;
                    }
            }
        }
        // Placing, a chosen carry mode must be one the shop is offered for this address: none
        // offered to the shop, it cannot be shipped there (3010); offered others, the choice is
        // not a shipping method (3007).
        if (strict && want != requested.end() && !found && !refused)
            refused = offered ? xerror::SHIPPING_METHOD_NOT_SELECTED : xerror::CANNOT_SHIP_WHERE_PLACE;
        Decimal postage = Dec(chosen.Postage);
        order.PostFee = chosen.Postage;
        // Goods of 59.97 with a postage of 5.00 make both the payment and the total 64.97.
        order.Payment = (Dec(order.Payment) + postage).Round().ToDouble();
        order.TotalCount = (Dec(order.TotalCount) + postage).Round().ToDouble();
        shipping = (shipping + postage).Round();
        out.chosen[order.ShopId] = std::move(chosen);
    }
    component_.TotalCount = (Dec(component_.TotalCount) + shipping).Round().ToDouble();
    component_.Payment = (Dec(component_.Payment) + shipping).Round().ToDouble();
    // The first refusal is held back until here so that every order and the totals already include
    // postage. The caller keeps those amounts but does not receive the chosen modes or the
    // identity check flag.
    if (refused) throw *refused;
    return out;
}

// A null read makes the service fetch the promotion record itself. A non-null pointer, even to an
// empty optional, passes on what was read when the preview was stored.
void Preview::PromoMatch(const std::optional<dao::Promo>* read) {
    dao::Promo record;
    auto& codes = service::mall::MallBenefitCode();
    try {
        record = read ? codes.GetAllProInfoOnCached(ctx_, component_.MemberId, component_.PreviewSerialId,
                                                    request_.ViewId, component_, *read)
                      : codes.GetAllProInfo(ctx_, component_.MemberId, component_.PreviewSerialId,
                                            request_.ViewId);
    } catch (const xerror::Error& e) {
        if (e == xerror::NO_CACHE) return;  // no promotion codes to apply
        throw;
    }
    // The orders, lines, discount and codes are replaced together so that they agree with each
    // other. The Payment and TotalCount of component_ stay as they were; PreviewSummary applies
    // the discount to the result later.
    auto done = NewPromo(record, component_).Use();
    component_.SubOrders = std::move(done.Order);
    component_.OrderItems = std::move(done.Items);
    component_.Discount = std::move(done.Discount);
    component_.PromoCodes = std::move(done.PromoCodes);
    applied_ = std::move(record);
}

// Expects Solute to have run, and does not repeat the problems that one returned. Most stages
// catch their own failure and go on, so the result holds what could still be worked out; a shop
// that cannot be read or has no usable rate ends the call with an exception.
std::pair<dao::PreorderResult, Problems> Preview::PreviewSummary(bool strict) {
    Problems problems;
    auto collect = [&](const xerror::Error& e) { problems.push_back(std::make_exception_ptr(e)); };
    if (strict) {
        if (request_.Express.empty()) {
            collect(xerror::UNABLE_CONFIRM_EXPRESS_METHOD);
        } else {
            for (const auto& e : request_.Express) {
                if (IsUnsetChoice(e.ShopId) || IsUnsetChoice(e.CarryId)) {
                    collect(xerror::SHIPPING_METHOD_NOT_SELECTED);
                    // One unset choice is enough: the problem is reported once, however many shops
                    // lack a choice.
                    break;
                }
            }
        }
    }
    auto shippingId = ParseNumber<uint64_t>(request_.AddressId);
    if (!shippingId) {
        utility::Error("shippingAddrId error 1: invalid address_id \"" + request_.AddressId + "\"");
        // Outside strict mode a malformed id is only logged, and the preview goes on without the
        // address.
        if (strict) collect(xerror::WRONG_ADDRESS_ID);
    }
    auto billingId = ParseNumber<uint64_t>(request_.BillingAddressId);
    if (!billingId) {
        utility::Error("billingAddrId error 1: invalid billing_address_id \"" + request_.BillingAddressId +
                       "\"");
        if (strict) collect(xerror::WRONG_BILLING_ADDRESS_ID);
    }
    std::optional<entity::MallAddress> shippingAddr, billingAddr;
    // Id 0 means no address was chosen. Text that did not parse also ends up as 0 here, so it is
    // not looked up and reported a second time.
    if (shippingId.value_or(0) != 0) {
        try {
            shippingAddr = OwnAddress(*shippingId);
        } catch (...) {
            utility::Error("shippingAddrId error 2: " + PreviewErrorText(std::current_exception()));
            problems.push_back(std::current_exception());
        }
    }
    if (billingId.value_or(0) != 0) {
        try {
            billingAddr = OwnAddress(*billingId);
        } catch (...) {
            utility::Error("billingAddrId error 2: " + PreviewErrorText(std::current_exception()));
            // The inner try sends whichever error applies to the list: the one ThrowIfBusy raises,
            // or else the wrong billing address. The shipping address above keeps its original
            // error instead.
            try {
                xerror::ThrowIfBusy();  // an outage is busy, not a wrong address
                collect(xerror::WRONG_BILLING_ADDRESS_ID);
            } catch (...) {
                problems.push_back(std::current_exception());
            }
        }
    }
    Shipping shipping;
    try {
        // When this throws, shipping stays empty, so the entries below get no chosen carry mode.
        shipping = ExpressMatch(strict);
    } catch (...) {
        problems.push_back(std::current_exception());
    }
    if (component_.MemberId == 0) component_.MemberId = request_.MemberId;

    dao::PreorderResult result;
    for (auto& order : component_.SubOrders) {
        // Done before the cache store below, so the stored preview already carries the address.
        if (shippingAddr) CopyAddress(order, *shippingAddr);
    }
    if (billingAddr) {
        entity::MallBillingAddress b;
        CopyAddress(b, *billingAddr);
        result.BillingAddress = b;
    }
    // The promotion codes read the preview as cached here: once it is stored, the one in hand
    // and the member's record read along with the store.
    bool cached = false;
    std::optional<dao::Promo> promo;
    try {
        // Has to come after ExpressMatch and before PromoMatch: the stored copy then includes
        // postage but none of the promotion's changes, which are not written back here.
        promo = Cache(ctx_).SetPreviewCredentialAndGetPromo(component_.MemberId, component_, kPreviewSeconds,
                                                            component_.PreviewSerialId);
        cached = true;
    } catch (...) {
        problems.push_back(std::current_exception());
    }
    try {
        PromoMatch(cached ? &promo : nullptr);
    } catch (...) {
        problems.push_back(std::current_exception());
    }
    component_.TransCurrency = transCurrency_;

    std::map<int64_t, std::vector<entity::MallOrderItems>> lines;
    // Grouped again from component_, because PromoMatch may have replaced the lines since Solute
    // grouped them.
    for (const auto& line : component_.OrderItems) lines[line.ShopId].push_back(line);
    auto now = timeutil::NowUTC();
    for (const auto& sub : component_.SubOrders) {
        auto& shopService = service::admin::Shop();
        dao::Shop shop;
        try {
            shop = shopService.GetFullShopInfoByShopId(ctx_, sub.ShopId);
        } catch (const std::exception& e) {
            utility::Error("preview shop " + std::to_string(sub.ShopId) + ": " + e.what());
            xerror::MissingUnlessBusy(xerror::SHOP_DOES_NOT_EXIST);
        }
        // Thrown rather than collected, as is a missing rate below, so no result is returned when
        // a shop's currency cannot be settled.
        if (shop.CurrencySetter.ExchangeRates.empty()) throw xerror::CURRENCY_SETTER_WRONG;
        double rate = 0;
        try {
            rate = shopService.GetCurrencyRate(ctx_, sub.ShopId, transCurrency_, &shop);
        } catch (const std::exception&) {
            throw xerror::CURRENCY_SETTER_WRONG;
        }
        std::string shopKey = std::to_string(sub.ShopId);
        // Rates and orders use the same shop key, which is how PrepayCredential::GetPersistence
        // later pairs them.
        result.ExchangeRates[shopKey] = dao::CurrencyConversion{shop.CurrencySetter.QuoteCurrency,
                                                                dao::ExchangeRate{transCurrency_, rate}};

        dao::ShopAndOrderCont entry;
        entry.Order = sub;
        // Parsed for each order, so a malformed id adds one problem per shop and leaves the FxId
        // that came with the order.
        if (auto fx = ParseNumber<int64_t>(request_.FxId)) {
            entry.Order.FxId = *fx;
        } else {
            collect(xerror::WRONG_FX_ID);
        }
        entry.Order.MemberId = request_.MemberId;
        entry.Order.FromId = request_.FromId;
        entry.Order.MemberNote = request_.MemberNote;
        entry.Order.IdType = request_.IdType;
        entry.Order.IdName = request_.IdName;
        entry.Order.IdNumber = request_.IdNumber;
        entry.Order.CreateTime = now;
        entry.OrderItem = lines[sub.ShopId];
        auto chosen = shipping.chosen.find(sub.ShopId);
        if (chosen != shipping.chosen.end()) entry.Express = chosen->second;
        entry.Shop = dao::CheckoutShop(shop.MallShops);
        result.Orders[shopKey] = std::move(entry);
    }

    result.PreviewId = "preview_" + std::to_string(component_.MemberId);
    result.TotalCount = component_.TotalCount;
    result.Payment = component_.Payment;
    result.Expresses = component_.Expresses;
    result.TransCurrency = transCurrency_;
    result.MemberId = component_.MemberId;
    result.CreateTime = now;
    result.PromoCodes = component_.PromoCodes;
    result.HasIdentityCheck = shipping.identityCheck;
    result.Discount = component_.Discount;

    // Discount, insurance and tax run in this order, each receiving the result as the step before
    // left it.
    result = Discount{result.Discount}.Calculate(result);
    if (request_.HasInsurance) Insurance{}.Calculate(result);
    try {
        // Tax runs on a background context rather than ctx_. If it fails, the problem is noted and
        // the result is still returned.
        model::Context background = model::Context::Background();
        AdditionalTax{}.Calculate(result, background);
    } catch (...) {
        problems.push_back(std::current_exception());
    }
    // Placement takes nothing for amounts the order rows cannot hold, in the shops' currencies
    // or in the payment currency.
    if (strict) {
        // Checked after discount, insurance and tax, so it sees the final amounts. The converted
        // amounts are examined only when those in the shops' currencies pass, which leaves at most
        // one such problem in the list.
        std::optional<xerror::Error> refused = UnstorableAmount(result, "");
        if (!refused) {
            try {
                refused = UnstorableAmount(result.CurrencyConversion(), transCurrency_);
            } catch (const xerror::Error&) {
                // no rate: reported above
            }
        }
        if (refused) collect(*refused);
    }
    // The result carries the codes and messages for display, while the exceptions themselves go
    // back beside it for a caller that needs to rethrow one.
    for (const auto& e : xerror::Errors2XErrors(problems)) result.Errs.push_back({e.Code(), e.Message()});
    return {std::move(result), std::move(problems)};
}

}  // namespace preorder
