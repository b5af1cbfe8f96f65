#include "app/logic/admin/notice/notice.h"

#include <string>

#include "app/dao/admin_notice.h"
#include "db/error.h"

namespace logic::admin {

std::vector<entity::AdminNotice> sNotice::AllByShopId(model::Context& ctx, int64_t shopId,
                                                      std::string_view status) {
    const auto& c = dao::AdminNotice.Columns();
    return db::Mapped([&] {
        auto q = dao::AdminNotice.Ctx(ctx).Where(c.Status, std::string(status));
        if (shopId > 0) q = q.WhereIn(c.ShopId, std::vector<int64_t>{0, shopId});
        return q.All<entity::AdminNotice>();
    });
}

}  // namespace logic::admin
