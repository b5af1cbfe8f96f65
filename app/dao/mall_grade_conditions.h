// The accessor of `mall_grade_conditions` (thresholds a member must reach for a grade) and its one instance. The generated part is
// app/dao/internal/mall_grade_conditions.h; the hand-written queries of this table go here.
#pragma once

#include "app/dao/internal/mall_grade_conditions.h"

namespace dao {

class MallGradeConditionsDao : public internal::MallGradeConditionsDao {};

extern MallGradeConditionsDao MallGradeConditions;

}  // namespace dao
