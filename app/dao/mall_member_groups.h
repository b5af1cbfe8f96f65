// The accessor of `mall_member_groups` (customer groups of a shop) and its one instance. The generated part
// is app/dao/internal/mall_member_groups.h; the hand-written queries of this table go here.
#pragma once

#include "app/dao/internal/mall_member_groups.h"

namespace dao {

class MallMemberGroupsDao : public internal::MallMemberGroupsDao {};

extern MallMemberGroupsDao MallMemberGroups;

}  // namespace dao
