/*
 * Stores favourites with an insert that skips duplicates, so marking goods twice needs no lookup
 * first.
 */
#include "app/dao/mall_favs.h"

#include "db/error.h"
#include "utility/datetime.h"

namespace dao {

void MallFavsDao::Add(model::Context& ctx, int64_t goodId, int64_t skuId, int64_t memberId) const {
    db::Mapped([&] {
        // A repeated mark keeps the CreateTime of the first.
        Ctx(ctx).InsertIgnore(db::Data{{columns.GoodId, goodId},
                                       {columns.SkuId, skuId},
                                       {columns.MemberId, memberId},
                                       {columns.CreateTime, utility::DateTime::Now()}});
    });
}

}  // namespace dao
