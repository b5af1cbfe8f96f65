/*
 * Inserts and deletes the thresholds of a grade by its grade id, with database failures passing
 * through db::Mapped.
 */
#include "app/dao/mall_grade_conditions.h"

#include "db/error.h"

namespace dao {

void MallGradeConditionsDao::Create(model::Context& ctx, int64_t gradeId, int64_t totalNum,
                                    int64_t totalAmount) const {
    db::Mapped([&] {
        Ctx(ctx).Insert(db::Data{
            {columns.GradeId, gradeId}, {columns.TotalNum, totalNum}, {columns.TotalAmount, totalAmount}});
    });
}

void MallGradeConditionsDao::Delete(model::Context& ctx, int64_t gradeId) const {
    // Matches the grade id rather than a row id, so every threshold row of the grade goes.
    db::Mapped([&] { Ctx(ctx).Where(columns.GradeId, gradeId).Delete(); });
}

}  // namespace dao
