#include "app/domain/orderdomain/refund/aftersale.h"

#include <stdexcept>

#include "app/domain/orderdomain/fsm.h"
#include "app/domain/orderdomain/refund/refund.h"
#include "app/service/admin/shop.h"
#include "app/service/mall/aftersale.h"
#include "app/service/mall/order.h"
#include "app/service/mall/prepay.h"
#include "utility/logger.h"
#include "xerror/xerror.h"

namespace refund {

std::string RefundAfterSale(model::Context& ctx, int64_t shopId, const std::string& afterSaleId) {
    dao::AfterSales sale = service::mall::AfterSale().GetByAfterSaleId(ctx, shopId, afterSaleId);
    if (sale.AfterSale.Status != service::mall::kAfterSaleProcessing)
        throw std::runtime_error(kAfterSaleDone);

    dao::Order order;
    try {
        order = service::mall::Order().GetOrderTransInfo(ctx, sale.AfterSale.OrderId);
    } catch (const std::exception&) {
        throw std::runtime_error(kOrderUnconfirmed);
    }
    if (order.MallOrder.ShopId != shopId) throw std::runtime_error(kOrderUnconfirmed);
    const std::string orderId = order.MallOrder.OrderId;
    if (order.MallOrder.Status != orderdomain::ORDER_AFTER_SALE) throw std::runtime_error(kNotAfterSaleOrder);

    entity::MallShops shop;
    try {
        shop = service::admin::Shop().GetByShopId(ctx, order.MallOrder.ShopId);
    } catch (const std::exception&) {
        throw xerror::SHOP_DOES_NOT_EXIST;
    }
    service::mall::Prepay().GetPrepayDetailsByDetailID(ctx, orderId);

    Provider provider = NewProvider(sale, shop);
    provider.Prepare();

    try {
        orderdomain::NewNextFsm(ctx, orderId, orderdomain::ORDER_AFTER_SALE, shopId)->Call();
    } catch (const xerror::Error& e) {
        // Another refund (or any other change) moved the order first.
        if (e == xerror::WRONG_ORDER_STATUS) throw std::runtime_error(kNotAfterSaleOrder);
        throw;
    }

    try {
        provider.Send();
    } catch (const Declined& e) {
        try {
            orderdomain::NewFsm(ctx, orderId, orderdomain::ORDER_AFTER_SALE, orderdomain::ORDER_REFUNDING,
                                shopId)
                ->Call();
        } catch (const std::exception& back) {
            utility::Error("refund of after-sale " + afterSaleId + " declined (" + e.what() + "), order " +
                           orderId + " left in ORDER_REFUNDING: " + back.what());
        }
        throw;
    } catch (const std::exception& e) {
        utility::Error("refund of after-sale " + afterSaleId + " may have reached the gateway, order " +
                       orderId + " stays ORDER_REFUNDING: " + e.what());
        throw;
    }
    return orderId;
}

}  // namespace refund
