/*
 * Runs four catalogue corrections in sequence; an exception from one leaves the later ones undone.
 */
#include "boot/updatedata.h"

#include "app/dao/mall_sku_props.h"
#include "app/dao/mall_sku_values.h"
#include "app/dao/mall_skus.h"
#include "app/dao/mall_skus_sub.h"
#include "utility/logger.h"

namespace boot {
namespace {

// Logs a failure with its own text, then rethrows so UpdateData stops; doneText appears only after
// success.
template <class F>
void Step(const char* failText, const char* doneText, F&& run) {
    try {
        run();
    } catch (const std::exception& e) {
        utility::Error(std::string(failText) + e.what());
        throw;
    }
    utility::Info(doneText);
}

}  // namespace

void UpdateData(model::Context& ctx) {
    utility::Info("updatedata working...");
    Step("更新MallSkuProps错误,err:", "更新MallSkuProps完成", [&] { dao::MallSkuProps.UpdateShopId(ctx); });
    Step("更新MallSkuValues错误,err:", "更新MallSkuValues完成",
         [&] { dao::MallSkuValues.UpdateShopId(ctx); });
    // Called without Step, so an exception passes through unlogged here.
    dao::MallSkus.CorrectionData(ctx);
    dao::MallSkusSub.CorrectionData(ctx);
    utility::Info("updatedata done...");
}

}  // namespace boot
