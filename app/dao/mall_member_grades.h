// The accessor of `mall_member_grades` (customer grades of a shop) and its one instance. The generated part is
// app/dao/internal/mall_member_grades.h; the hand-written queries of this table go here.
#pragma once

#include "app/dao/internal/mall_member_grades.h"

namespace dao {

class MallMemberGradesDao : public internal::MallMemberGradesDao {};

extern MallMemberGradesDao MallMemberGrades;

}  // namespace dao
