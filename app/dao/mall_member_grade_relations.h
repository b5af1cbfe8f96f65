// The accessor of `mall_member_grade_relations` (which grade a member holds) and its one instance. The
// generated part is app/dao/internal/mall_member_grade_relations.h; the hand-written queries of this table go
// here.
#pragma once

#include "app/dao/internal/mall_member_grade_relations.h"

namespace dao {

class MallMemberGradeRelationsDao : public internal::MallMemberGradeRelationsDao {};

extern MallMemberGradeRelationsDao MallMemberGradeRelations;

}  // namespace dao
