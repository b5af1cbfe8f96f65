// The accessor of `mall_member_remarks` (merchant remarks on a member) and its one instance. The generated
// part is app/dao/internal/mall_member_remarks.h; the hand-written queries of this table go here.
#pragma once

#include "app/dao/internal/mall_member_remarks.h"

namespace dao {

class MallMemberRemarksDao : public internal::MallMemberRemarksDao {};

extern MallMemberRemarksDao MallMemberRemarks;

}  // namespace dao
