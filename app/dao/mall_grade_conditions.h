// The accessor of `mall_grade_conditions` (thresholds a member must reach for a grade) and its
// one instance. The generated part is app/dao/internal/mall_grade_conditions.h; the hand-written
// queries of this table go here.
#pragma once

#include <cstdint>

#include "app/dao/internal/mall_grade_conditions.h"
#include "app/model/context.h"

namespace dao {

class MallGradeConditionsDao : public internal::MallGradeConditionsDao {
public:
    // The grade's thresholds: a number of orders and an amount spent.
    void Create(model::Context& ctx, int64_t gradeId, int64_t totalNum, int64_t totalAmount) const;
    void Delete(model::Context& ctx, int64_t gradeId) const;
};

extern MallGradeConditionsDao MallGradeConditions;

}  // namespace dao
