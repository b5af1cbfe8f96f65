/*
 * Checks for, inserts and deletes customer grades, each in one statement run inside db::Mapped;
 * Create does not look the name up itself, CheckExistByName answers that separately.
 */
#include "app/dao/mall_member_grades.h"

#include "db/error.h"

namespace dao {

bool MallMemberGradesDao::CheckExistByName(model::Context& ctx, const std::string& gradeName,
                                           int64_t shopId) const {
    return db::Mapped([&] {
        // Both conditions must match, so the same name in another shop does not count.
        return Ctx(ctx).Where(columns.GradeName, gradeName).Where(columns.ShopId, shopId).Count() > 0;
    });
}

bool MallMemberGradesDao::CheckExistById(model::Context& ctx, int64_t id) const {
    return db::Mapped([&] { return Ctx(ctx).Where(columns.Id, id).Count() > 0; });
}

db::ExecResult MallMemberGradesDao::Create(model::Context& ctx, const do_::MallMemberGrades& grade) const {
    return db::Mapped([&] { return Ctx(ctx).Insert(grade); });
}

void MallMemberGradesDao::Delete(model::Context& ctx, int64_t id) const {
    // Names the grade row only; its thresholds are deleted through MallGradeConditionsDao::Delete.
    db::Mapped([&] { Ctx(ctx).Where(columns.Id, id).Delete(); });
}

}  // namespace dao
