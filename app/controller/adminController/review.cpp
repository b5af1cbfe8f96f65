/*
 * Turns the console's review filter into the mall service's input and wraps the returned rows and
 * total as a page.
 */
#include "app/controller/adminController/review.h"

#include "app/controller/adminController/base.h"
#include "app/service/mall/review.h"

namespace adminController {

adminForm::ReviewListRes review::List(model::Context& ctx, const adminForm::ReviewListReq& req) {
    // The values are positional, so their order must follow the fields of ReviewListInp.
    input::ReviewListInp in{0,
                            req.Page.page,
                            req.Page.limit,
                            req.Filter.order_id,
                            req.Filter.goods_id,
                            req.Filter.sku_id,
                            GetShopId(ctx)};
    auto [rows, total] = service::mall::Review().List(ctx, in);
    return {std::move(rows), {req.Page.page, req.Page.limit, total}};
}

}  // namespace adminController
