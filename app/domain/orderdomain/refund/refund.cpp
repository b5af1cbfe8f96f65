#include "app/domain/orderdomain/refund/refund.h"

#include <stdexcept>
#include <utility>

#include "app/domain/orderdomain/payment/payment.h"
#include "app/service/mall/prepay.h"
#include "utility/cfgutil/cfgutil.h"
#include "xerror/xerror.h"

namespace refund {

Provider NewProvider(dao::AfterSales afterSale, entity::MallShops shop) {
    Provider p;
    p.settings_ = payment::PaySettings(p.ctx_);
    p.afterSale_ = std::move(afterSale);
    p.shop_ = std::move(shop);
    return p;
}

void Provider::Refund() {
    const std::string domain = cfgutil::Get("server.domain");
    if (domain.empty()) throw std::runtime_error("server.domain is not set");
    corvel::Client client = payment::GatewayClient(ctx_, settings_);
    const auto& sale = afterSale_.AfterSale;
    entity::MallPrepayDetails detail;
    try {
        detail = service::mall::Prepay().GetPrepayDetailsByDetailID(ctx_, sale.OrderId);
    } catch (const std::exception&) {
        throw xerror::INVALID_PREPAY_CREDENTIAL;
    }
    corvel::model::RefundReq req;
    req.CorvelMchId = payment::ShopMerchantId(shop_, settings_);
    req.OrderNo = detail.SubSerialId;
    req.RefundNo = sale.AfterSaleId;
    req.RefundAmount = payment::AmountText(sale.RefundAmt);
    req.Reason = sale.Reason;
    req.CallbackUrl = domain + "/notify/refunded";
    client.Refund(req);
}

}  // namespace refund
