// The accessor of `mall_member_grades` (customer grades of a shop) and its one instance. The
// generated part is app/dao/internal/mall_member_grades.h; the hand-written queries of this
// table go here.
#pragma once

#include <cstdint>
#include <string>

#include "app/dao/internal/mall_member_grades.h"
#include "app/model/context.h"
#include "app/model/do/mall_member_grades.h"

namespace dao {

class MallMemberGradesDao : public internal::MallMemberGradesDao {
public:
    // Whether the shop has a grade of that name.
    bool CheckExistByName(model::Context& ctx, const std::string& gradeName, int64_t shopId) const;
    bool CheckExistById(model::Context& ctx, int64_t id) const;
    // Inserts the set fields; the result carries the new id.
    db::ExecResult Create(model::Context& ctx, const do_::MallMemberGrades& grade) const;
    void Delete(model::Context& ctx, int64_t id) const;
};

extern MallMemberGradesDao MallMemberGrades;

}  // namespace dao
