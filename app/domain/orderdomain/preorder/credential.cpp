/*
 * Turns a priced preview result into the rows that order placement stores. NewPrepayCredential
 * takes the result over and gives it a prepay id if it has none, SetExchangeRate replaces the
 * currency data with newly read rates, and GetPersistence derives the rows without changing the
 * held data. GetPersistence converts with whatever rates are held at that moment, so
 * SetExchangeRate has to run before it when new rates are wanted.
 */
#include "app/domain/orderdomain/preorder/credential.h"

#include <exception>
#include <map>
#include <memory>
#include <utility>

#include "app/domain/orderdomain/fsm.h"
#include "app/service/admin/shop.h"
#include "utility/logger.h"
#include "xerror/xerror.h"

namespace preorder {
namespace {

// The try covers reading the machine id as well as the constructor. The catch path returns
// nothing, so it depends on Fatal ending the process.
std::unique_ptr<snowflake::Generator> BuildPrepayIds() {
    try {
        return std::make_unique<snowflake::Generator>(snowflake::kCheckoutLayout, snowflake::CheckoutMachineId(),
                                                      snowflake::kEpoch1970Ms);
    } catch (const std::exception& e) {
        utility::Error(std::string("prepay id generator: ") + e.what());
        utility::Fatal("prepay_id builder is nil");
    }
}

}  // namespace

snowflake::Generator& PrepayIds() {
    // The static is initialised once even when several threads arrive together, so prepay and
    // serial ids share one sequence.
    static std::unique_ptr<snowflake::Generator> generator = BuildPrepayIds();
    return *generator;
}

void InitPrepayIds() { PrepayIds(); }

PrepayCredential NewPrepayCredential(dao::PreorderResult result) {
    PrepayCredential c;
    c.data_ = std::move(result);
    if (c.data_.PrepayId.empty()) c.data_.PrepayId = PrepayIds().NextText();
    return c;
}

std::string PrepayCredential::GenSerialID() const { return PrepayIds().NextText(); }

void PrepayCredential::SetExchangeRate(const std::string& currency) {
    model::Context ctx = model::Context::Background();
    auto& shops = service::admin::Shop();
    // Rates gather in a local map and reach data_ only after the last shop, so a throw midway
    // changes nothing.
    std::map<std::string, dao::CurrencyConversion> rates;
    for (const auto& [key, entry] : data_.Orders) {
        const int64_t shopId = entry.Order.ShopId;
        dao::Shop shop;
        try {
            shop = shops.GetFullShopInfoByShopId(ctx, shopId);
        } catch (const std::exception& e) {
            utility::Error("prepay shop " + std::to_string(shopId) + ": " + e.what());
            xerror::MissingUnlessBusy(xerror::SHOP_DOES_NOT_EXIST);
        }
        if (shop.CurrencySetter.ExchangeRates.empty()) throw xerror::CURRENCY_SETTER_WRONG;
        double rate = 0;
        try {
            rate = shops.GetCurrencyRate(ctx, shopId, currency, &shop);
        } catch (const std::exception&) {
            throw xerror::CURRENCY_SETTER_WRONG;
        }
        // Stored under the order's own key, because GetPersistence looks the rate up by that key.
        rates[key] =
            dao::CurrencyConversion{shop.CurrencySetter.QuoteCurrency, dao::ExchangeRate{currency, rate}};
    }
    data_.TransCurrency = currency;
    data_.ExchangeRates = std::move(rates);
}

dao::OrderPersistence PrepayCredential::GetPersistence(int32_t pickup) const {
    // Only the payments are taken from the converted copy; the order rows and lines keep the
    // shop's currency.
    const dao::PreorderResult converted = data_.CurrencyConversion();
    std::map<std::string, double> transPayment;  // order id -> payment in the payment currency
    for (const auto& [key, entry] : converted.Orders) transPayment[entry.Order.OrderId] = entry.Order.Payment;

    dao::OrderPersistence p;
    p.PaymentAmount = converted.Payment;
    p.TransCurrency = data_.TransCurrency;
    p.MemberId = data_.MemberId;
    for (const auto& [key, entry] : data_.Orders) {
        entity::MallOrder order = entry.Order;
        order.PickupOrder = pickup;
        order.Status = std::string(orderdomain::ORDER_WAIT_PAYMENT);
        p.Items.insert(p.Items.end(), entry.OrderItem.begin(), entry.OrderItem.end());

        entity::MallPrepayDetails detail;
        detail.PrepayId = data_.PrepayId;
        detail.DetailId = order.OrderId;
        // An order without a rate still gets its detail, with the currency names and the rate left
        // at their defaults.
        if (auto r = data_.ExchangeRates.find(key); r != data_.ExchangeRates.end()) {
            detail.QuoteCurrency = r->second.BaseCurrency;
            detail.TransCurrency = r->second.TargetCurrency.Currency;
            detail.ExchangeRate = r->second.TargetCurrency.Rate;
        }
        detail.QuoteAmount = order.Payment;
        detail.TransAmount = transPayment[order.OrderId];
        p.PrepayList.Details.push_back(std::move(detail));

        // A placement without a billing address (its id "0") stores no billing rows.
        if (data_.BillingAddress) {
            entity::MallBillingAddress billing = *data_.BillingAddress;
            billing.OrderId = order.OrderId;
            billing.CreateTime = order.CreateTime;
            p.BillingAddr.push_back(std::move(billing));
        }
        // Moved last, since the detail and the billing row above read the order's id, payment and
        // create time.
        p.Orders.push_back(std::move(order));
    }
    auto& prepay = p.PrepayList.Prepay;
    prepay.PrepayId = data_.PrepayId;
    prepay.MemberId = static_cast<uint64_t>(data_.MemberId);
    prepay.Status = "PREPAID";
    prepay.CreateTime = data_.CreateTime;
    // A create time of 1700000000 gives an end time of 1700001800.
    prepay.EndTime = utility::DateTime::FromUnix(data_.CreateTime.unix + kPrepayWindowSeconds);
    return p;
}

}  // namespace preorder
