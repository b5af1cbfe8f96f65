/*
 * Serves the console's freight templates and carry modes. Each method takes the shop from the
 * context and passes it to the service, so the form does not choose it. The two saving methods
 * also return a notice, which is empty for the platform shop and otherwise tells the user in their
 * own language that checkout does not use what was saved. The listing methods return the rows with
 * the requested page and the service's total.
 */
#include "app/controller/adminController/postfee.h"

#include <string>

#include "app/controller/adminController/base.h"
#include "app/middleware/middleware.h"
#include "app/service/admin/postfee.h"
#include "utility/money/decimal.h"
#include "xerror/plain.h"

namespace adminController {
namespace {

// An amount sent as text; a text that is not a number counts as 0.
double AmountOf(const std::string& text) {
    auto d = money::Decimal::Parse(text);
    // "12.5" gives 12.5, while "abc" gives 0 and raises no error, so a mistyped amount is saved as
    // zero.
    return d ? d->ToDouble() : 0;
}

// Checkouts of every shop are priced with the platform shop's templates and carry modes; a
// save of another shop's is kept, and its reply says that it prices nothing.
constexpr int64_t kPlatformShopId = 1;
constexpr const char* kNotUsed = "已保存，但结账运费只按平台店铺（店铺1）的运费模板计算，本店的运费模板和运费方式不用于结账；运费由平台管理员设置";

std::string NotUsedNotice(model::Context& ctx, int64_t shopId) {
    // An empty notice stands for nothing to tell: shop 1 gets one, shop 2 gets the localized text.
    if (shopId == kPlatformShopId) return {};
    return xerror::Localize(middleware::GetLocale(ctx), kNotUsed);
}

}  // namespace

using service::admin::Postfee;

adminForm::PostfeeListRes postfee::List(model::Context& ctx, const adminForm::PostfeeListReq& req) {
    auto page = Postfee().List(ctx, {req.Page.page, req.Page.limit, GetShopId(ctx), req.FareId});
    return {std::move(page.List), {req.Page.page, req.Page.limit, page.Total}};
}

adminForm::PostfeeAddRes postfee::Add(model::Context& ctx, const adminForm::PostfeeAddReq& req) {
    int64_t shopId = GetShopId(ctx);
    int64_t id = Postfee().Add(ctx, shopId, req.Template);
    // Built after Add has returned, so the notice's claim that the template was saved holds.
    return {id, NotUsedNotice(ctx, shopId)};
}

adminForm::PostfeeModeAddRes postfee::ModeAdd(model::Context& ctx, const adminForm::PostfeeModeAddReq& req) {
    int64_t shopId = GetShopId(ctx);
    service::admin::PostfeeModeInp in;
    // A reference into the input, so the assignments below fill in.Mode itself; a copy would be
    // lost.
    entity::MallCarryMode& m = in.Mode;
    m.CarryId = req.CarryId;
    m.FareId = req.FareId;
    m.CarryName = req.CarryName;
    m.Remark = req.Remark;
    m.BillingMethod = req.BillingMethod;
    // The amounts arrive as text and go through AmountOf; the piece counts beside them are taken
    // as sent.
    m.FixedFreight = AmountOf(req.FixedFreight);
    m.FirstPiece = req.FirstPiece;
    m.FirstAmount = AmountOf(req.FirstAmount);
    m.SecondPiece = req.SecondPiece;
    m.SecondAmount = AmountOf(req.SecondAmount);
    m.ExtraCondition = req.ExtraCondition;
    m.ConditionInterval = req.ConditionInterval;
    // The sub-modes go in the same input as the mode, so one ModeAdd call receives both.
    in.CarrySubMode = req.CarrySubMode;
    int64_t id = Postfee().ModeAdd(ctx, shopId, in);
    return {id, NotUsedNotice(ctx, shopId)};
}

adminForm::PostfeeModeListRes postfee::ModeList(model::Context& ctx,
                                                const adminForm::PostfeeModeListReq& req) {
    auto page =
        Postfee().ModeList(ctx, {req.Page.page, req.Page.limit, GetShopId(ctx), req.FareId, req.CarryId});
    return {std::move(page.List), {req.Page.page, req.Page.limit, page.Total}};
}

}  // namespace adminController
