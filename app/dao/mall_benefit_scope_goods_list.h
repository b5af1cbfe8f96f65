// The accessor of `mall_benefit_scope_goods_list` (goods, categories or SKUs that count towards a promotion's threshold) and its one instance. The generated part is
// app/dao/internal/mall_benefit_scope_goods_list.h; the hand-written queries of this table go here.
#pragma once

#include "app/dao/internal/mall_benefit_scope_goods_list.h"

namespace dao {

class MallBenefitScopeGoodsListDao : public internal::MallBenefitScopeGoodsListDao {};

extern MallBenefitScopeGoodsListDao MallBenefitScopeGoodsList;

}  // namespace dao
