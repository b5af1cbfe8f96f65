// The refund provider: asks the payment gateway to refund one after-sale of a paid sub-order.
//
//   refund::NewProvider(afterSale, shopRow).Refund();
//
// The refund number at the gateway is the after-sale id; the gateway posts the refunded
// notification to `server.domain` + "/notify/refunded", which completes the refund. Every
// refund builds a new gateway client (a token exchange, then the refund) with a 5 s time-out.
#pragma once

#include "app/dao/aftersales.h"
#include "app/form/adminForm/sysconfig.h"
#include "app/model/context.h"
#include "app/model/entity/mall_shops.h"

namespace refund {

class Provider {
public:
    // "server.domain is not set"; INVALID_PREPAY_CREDENTIAL (nothing sent) when the order has
    // no prepay detail; PAYMENT_SETTER_WRONG for the shop; the gateway client's failures
    // unchanged ("access_token is must for DialSettings" without application credentials).
    void Refund();

private:
    friend Provider NewProvider(dao::AfterSales afterSale, entity::MallShops shop);
    Provider() = default;

    model::Context ctx_ = model::Context::Background();
    dao::AfterSales afterSale_;
    entity::MallShops shop_;
    adminForm::SysPayConfig settings_;
};

// Reads the "pay" settings (their failure is thrown).
Provider NewProvider(dao::AfterSales afterSale, entity::MallShops shop);

}  // namespace refund
