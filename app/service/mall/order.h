// IOrder: storefront orders.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/dao/mall_order.h"
#include "app/form/input/order.h"
#include "app/model/context.h"
#include "app/model/entity/mall_order.h"
#include "app/model/entity/mall_paying_flow.h"
#include "db/value.h"

namespace service::mall {

class IOrder {
public:
    virtual ~IOrder() = default;
    // Closes the prepays whose payment time has run out (at most 50 a call) with their orders;
    // logs its own failures.
    virtual void CloseTimeOutOrder(model::Context& ctx) = 0;
    // Writes the columns of the order whose order_id is `orderId`, only when it belongs to
    // `shopId` and holds the status `expectedStatus` (each when given), inside the context's
    // transaction if it carries one. Answers the rows changed: 0 when none matches (no error);
    // database failures are mapped.
    virtual int64_t UpdateByOrderId(model::Context& ctx, std::string_view orderId, const db::Data& columns,
                                    std::optional<int64_t> shopId = std::nullopt,
                                    std::optional<std::string> expectedStatus = std::nullopt) = 0;
    // Pushes the order (read by order_id, with its items) to the sourcing platform and answers
    // it.
    virtual dao::Order PushOrder(model::Context& ctx, const std::string& orderId) = 0;

    // The records of placed orders and of their payment attempts. Reads that find nothing
    // answer NO_DATA; database failures are mapped (a duplicate key: DATA_EXISTS).
    // Inserts the order row.
    virtual void Insert(model::Context& ctx, const entity::MallOrder& order) = 0;
    // Inserts the order rows in one statement.
    virtual void InsertMulti(model::Context& ctx, const std::vector<entity::MallOrder>& orders) = 0;
    // The member's order of that order_id with its items.
    virtual dao::Order GetByOrderId(model::Context& ctx, int64_t memberId, const std::string& orderId) = 0;
    // The member's order with its items in the transaction currency of its prepay detail:
    // post_fee and each item's price, total_payment and tax_fee times the rate rounded to 2
    // places, the discount times the rate rounded down; payment and trans_amount the detail's
    // transaction amount. NO_DATA without detail or order.
    virtual dao::Order GetMemberOrderTransInfo(model::Context& ctx, int64_t memberId,
                                               const std::string& orderId) = 0;
    // The member's orders, newest first, each as GetMemberOrderTransInfo answers it: with an
    // empty status every order not waiting for payment, else those of that status. NO_DATA
    // when there is none or an order has no prepay detail.
    virtual std::vector<dao::Order> GetAllByMemberId(model::Context& ctx, int64_t memberId,
                                                     const std::string& status) = 0;
    // One page (offset (page - 1) * limit) of the member's orders in one shop, in the order and
    // form of GetAllByMemberId; NO_DATA for an empty page.
    virtual std::vector<dao::Order> GetPageByMemberId(model::Context& ctx, int64_t memberId, int64_t shopId,
                                                      const std::string& status, int page, int limit) = 0;
    // Writes the columns of the orders whose order_id is listed (only those in
    // `expectedStatus`, when given); answers the rows changed.
    virtual int64_t UpdateByOrderIds(model::Context& ctx, const std::vector<std::string>& orderIds,
                                     const db::Data& columns,
                                     std::optional<std::string> expectedStatus = std::nullopt) = 0;
    // Whether an order of that order_id exists; false also when the read fails.
    virtual bool Exist(model::Context& ctx, const std::string& orderId) = 0;
    // One page of the orders the conditions select, with their items, and the number of
    // matching orders; a bad condition fails with its plain text; an empty page: NO_DATA.
    virtual std::pair<std::vector<dao::Order>, int64_t> Pagination(model::Context& ctx,
                                                                   const input::OrderPagingCond* cond) = 0;
    // Inserts the payment attempt, leaving out its empty fields; a paying_id already stored:
    // DATA_EXISTS, nothing written.
    virtual void CreatePayingFlow(model::Context& ctx, const entity::MallPayingFlow& flow) = 0;
    // Writes the columns of the attempts of that paying_id (only those in `expectedStatus`,
    // when given); answers the rows changed.
    virtual int64_t UpdatePayingFlow(model::Context& ctx, const std::string& payingId,
                                     const db::Data& columns,
                                     std::optional<int32_t> expectedStatus = std::nullopt) = 0;
    // The order of that order_id (any member's, any shop's) with its lines, converted into the
    // payment currency by its prepay detail: post fee and the lines' price and total payment
    // at the detail's rate (rounded), the lines' discount at the rate (rounded down), the
    // order's tax recomputed from the stored taxes at the rate; payment and the lines' tax fee
    // stay as stored; trans_amount and trans_currency from the detail. No order or no prepay
    // detail: NO_DATA; database failures mapped.
    virtual dao::Order GetOrderTransInfo(model::Context& ctx, const std::string& orderId) = 0;

    // Cargo insurance (insured.cpp). Applies for the insurance of the order's parcel with the
    // broker and keeps the application, the answer's head and any fault in the order's one
    // `mall_order_insured` row (status 1 for a decoded answer, 2 for a failed application).
    // Succeeds without sending or storing anything when the "insure" setting is unset, switched
    // off or incomplete, and also when the broker's call fails. An order without lines, of an
    // unknown country or of a missing member: NO_DATA, nothing sent; read and write failures
    // are answered.
    virtual void Insured(model::Context& ctx, const std::string& orderId) = 0;
    // The insurance fee of the member's cached preview: 0.005 times its payment, rounded to 2
    // places. No preview: NO_PREORDER_INFO; a preview of another serial:
    // INVALID_PREVIEW_CREDENTIAL.
    virtual double InsuredFee(int64_t memberId, const std::string& previewSerialId) = 0;
};

IOrder& Order();
void RegisterOrder(std::shared_ptr<IOrder> impl);

}  // namespace service::mall
