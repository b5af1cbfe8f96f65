/*
 * Stores a subscription with a single insert and no lookup beforehand, so a repeated one is
 * noticed by the database and reported through db::Mapped.
 */
#include "app/dao/mall_subscribes.h"

#include "db/error.h"
#include "utility/datetime.h"

namespace dao {

void MallSubscribesDao::Add(model::Context& ctx, int64_t memberId, int64_t shopId,
                            const std::string& email) const {
    db::Mapped([&] {
        Ctx(ctx).Insert(db::Data{{columns.MemberId, memberId},
                                 {columns.ShopId, shopId},
                                 {columns.Email, email},
                                 {columns.CreateTime, utility::DateTime::Now()}});
    });
}

}  // namespace dao
