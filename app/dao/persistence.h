// The rows of one order placement, as placement stores them and payment reads them.
#pragma once

#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "app/model/entity/mall_billing_address.h"
#include "app/model/entity/mall_order.h"
#include "app/model/entity/mall_order_items.h"
#include "app/model/entity/mall_prepay.h"
#include "app/model/entity/mall_prepay_details.h"
#include "utility/record/record.h"

namespace dao {

// A prepay row (its columns at the top level) with its detail rows (same `prepay_id`).
struct PrepayList {
    entity::MallPrepay Prepay;
    std::vector<entity::MallPrepayDetails> Details;
    static constexpr auto fields = std::tuple{
        rec::Embed<PrepayList, entity::MallPrepay>{&PrepayList::Prepay},
        rec::Field{"details", &PrepayList::Details}.OmitEmpty(),
    };
};

struct OrderPersistence {
    std::string RequestID;
    std::vector<entity::MallOrder> Orders;
    std::vector<entity::MallOrderItems> Items;
    std::vector<entity::MallBillingAddress> BillingAddr;
    dao::PrepayList PrepayList;
    double PaymentAmount = 0;  // in the payment currency
    std::string TransCurrency;
    std::string PrepayId;
    int64_t MemberId = 0;
    static constexpr auto fields = std::tuple{
        rec::Field{"RequestID", &OrderPersistence::RequestID},
        rec::Field{"Orders", &OrderPersistence::Orders},
        rec::Field{"Items", &OrderPersistence::Items},
        rec::Field{"BillingAddr", &OrderPersistence::BillingAddr},
        rec::Field{"PrepayList", &OrderPersistence::PrepayList},
        rec::Field{"PaymentAmount", &OrderPersistence::PaymentAmount},
        rec::Field{"TransCurrency", &OrderPersistence::TransCurrency},
        rec::Field{"PrepayId", &OrderPersistence::PrepayId},
        rec::Field{"MemberId", &OrderPersistence::MemberId},
    };
};

}  // namespace dao
