// The refund provider: asks the payment gateway to refund one after-sale of a paid sub-order.
//
//   auto p = refund::NewProvider(afterSale, shopRow);
//   p.Prepare();   // every check that needs no gateway; nothing sent
//   p.Send();      // refund::Declined: the gateway surely did not take it
//
// Refund() does both. The refund number at the gateway is the after-sale id; the gateway posts
// the refunded notification to `server.domain` + "/notify/refunded", which completes the refund.
// Every refund builds a new gateway client (a token exchange, then the refund) with a 5 s
// time-out.
#pragma once

#include <stdexcept>

#include "app/dao/aftersales.h"
#include "app/form/adminForm/sysconfig.h"
#include "app/model/context.h"
#include "app/model/entity/mall_shops.h"
#include "app/service/corvel/model/model.h"

namespace refund {

// The refund surely did not reach the gateway or was refused by it (the gateway's text, or the
// transport's): nothing is under way there. Any other failure of Send may have been accepted.
class Declined : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class Provider {
public:
    // "server.domain is not set"; INVALID_PREPAY_CREDENTIAL (nothing sent) when the order has
    // no prepay detail; PAYMENT_SETTER_WRONG for the shop; "access_token is must for
    // DialSettings" without application credentials. Sends nothing.
    void Prepare();
    // The token exchange and the refund (Prepare first when it has not run). Declined when the
    // token exchange failed, the gateway refused the refund or its request never left; the
    // transport's other failures (a time-out after the request went out) and an unreadable
    // answer pass unchanged: the gateway may have accepted the refund.
    void Send();
    void Refund() {
        Prepare();
        Send();
    }

private:
    friend Provider NewProvider(dao::AfterSales afterSale, entity::MallShops shop);
    Provider() = default;

    model::Context ctx_ = model::Context::Background();
    dao::AfterSales afterSale_;
    entity::MallShops shop_;
    adminForm::SysPayConfig settings_;
    bool prepared_ = false;
    corvel::model::RefundReq req_;
};

// Reads the "pay" settings (their failure is thrown).
Provider NewProvider(dao::AfterSales afterSale, entity::MallShops shop);

}  // namespace refund
