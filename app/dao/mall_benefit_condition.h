// The accessor of `mall_benefit_condition` (the discount rule of a promotion code) and its one instance. The generated part is
// app/dao/internal/mall_benefit_condition.h; the hand-written queries of this table go here.
#pragma once

#include "app/dao/internal/mall_benefit_condition.h"

namespace dao {

class MallBenefitConditionDao : public internal::MallBenefitConditionDao {};

extern MallBenefitConditionDao MallBenefitCondition;

}  // namespace dao
