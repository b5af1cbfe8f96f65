// The accessor of `mall_shop_member` (which shops a member belongs to) and its one instance. The generated part is
// app/dao/internal/mall_shop_member.h; the hand-written queries of this table go here.
#pragma once

#include "app/dao/internal/mall_shop_member.h"

namespace dao {

class MallShopMemberDao : public internal::MallShopMemberDao {};

extern MallShopMemberDao MallShopMember;

}  // namespace dao
