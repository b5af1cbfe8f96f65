// The accessor of `mall_tongji_member` (the console dashboard's sum of payments of each customer's orders in a shop created before the shop's done_day (mall_tongji_shop)) and its one instance. The generated part is
// app/dao/internal/mall_tongji_member.h; the hand-written queries of this table go here.
#pragma once

#include "app/dao/internal/mall_tongji_member.h"

namespace dao {

class MallTongjiMemberDao : public internal::MallTongjiMemberDao {};

extern MallTongjiMemberDao MallTongjiMember;

}  // namespace dao
