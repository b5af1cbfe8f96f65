// The accessor of `mall_favs` (goods a member marked as favourite) and its one instance. The
// generated part is app/dao/internal/mall_favs.h; the hand-written queries of this table go here.
#pragma once

#include <cstdint>

#include "app/dao/internal/mall_favs.h"
#include "app/model/context.h"

namespace dao {

class MallFavsDao : public internal::MallFavsDao {
public:
    // Marks the goods (and SKU) as the member's favourite; a favourite that exists stays as it is.
    void Add(model::Context& ctx, int64_t goodId, int64_t skuId, int64_t memberId) const;
};

extern MallFavsDao MallFavs;

}  // namespace dao
