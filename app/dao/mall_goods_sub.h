// The accessor of `mall_goods_sub` (per-view texts of a good) and its one instance. The
// generated part is app/dao/internal/mall_goods_sub.h; the hand-written queries of this table
// go here.
#pragma once

#include <cstdint>
#include <vector>

#include "app/dao/internal/mall_goods_sub.h"
#include "app/model/context.h"
#include "app/model/do/mall_goods_sub.h"

namespace dao {

class MallGoodsSubDao : public internal::MallGoodsSubDao {
public:
    void DeleteGoodsSubFromGoodsId(model::Context& ctx, int64_t goodId) const;
    // Each record's set fields inserted, or written over the view row of the same good and view
    // (its other columns keep their values); stops at the first failure.
    void UpsertGoodsSub(model::Context& ctx, const std::vector<do_::MallGoodsSub>& rows) const;
    // The writer for AI translation results: writes as UpsertGoodsSub, but leaves an existing view row
    // whose ai is 0 (kept by hand) unchanged.
    void UpsertGoodsSubAiIs1(model::Context& ctx, const std::vector<do_::MallGoodsSub>& rows) const;
};

extern MallGoodsSubDao MallGoodsSub;

}  // namespace dao
