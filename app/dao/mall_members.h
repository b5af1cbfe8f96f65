// The accessor of `mall_members` (storefront members (shoppers)) and its one instance. The generated part is
// app/dao/internal/mall_members.h; the hand-written queries of this table go here.
#pragma once

#include "app/dao/internal/mall_members.h"

namespace dao {

class MallMembersDao : public internal::MallMembersDao {};

extern MallMembersDao MallMembers;

}  // namespace dao
