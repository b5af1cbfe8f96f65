// The accessor of `mall_member_group_relations` (members of a customer group) and its one instance. The
// generated part is app/dao/internal/mall_member_group_relations.h; the hand-written queries of this table go
// here.
#pragma once

#include "app/dao/internal/mall_member_group_relations.h"

namespace dao {

class MallMemberGroupRelationsDao : public internal::MallMemberGroupRelationsDao {};

extern MallMemberGroupRelationsDao MallMemberGroupRelations;

}  // namespace dao
