// The accessor of `mall_benefit_effect_scope_goods_list` (goods, categories or SKUs that a promotion discounts) and its one instance. The generated part is
// app/dao/internal/mall_benefit_effect_scope_goods_list.h; the hand-written queries of this table go here.
#pragma once

#include "app/dao/internal/mall_benefit_effect_scope_goods_list.h"

namespace dao {

class MallBenefitEffectScopeGoodsListDao : public internal::MallBenefitEffectScopeGoodsListDao {};

extern MallBenefitEffectScopeGoodsListDao MallBenefitEffectScopeGoodsList;

}  // namespace dao
