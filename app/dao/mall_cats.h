// The accessor of `mall_cats` (shop categories of goods, a tree) and its one instance. The
// generated part is app/dao/internal/mall_cats.h; the hand-written queries of this table go here.
#pragma once

#include <cstdint>

#include "app/dao/internal/mall_cats.h"
#include "app/model/catalogue.h"
#include "app/model/context.h"

namespace dao {

class MallCatsDao : public internal::MallCatsDao {
public:
    // The category as the view sees it: the view row's non-empty name and image, its weight
    // when above 0 and its ai always replace the category's. View 0 or a view without row: the
    // category as stored. "data is null" for an unknown category, a failed read unchanged.
    model::CatDetail Info(model::Context& ctx, uint64_t catId, int64_t viewId) const;
};

extern MallCatsDao MallCats;

}  // namespace dao
