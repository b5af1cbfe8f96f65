// The accessor of `mall_member_tag_associations` (tags given to members) and its one instance. The generated
// part is app/dao/internal/mall_member_tag_associations.h; the hand-written queries of this table go here.
#pragma once

#include "app/dao/internal/mall_member_tag_associations.h"

namespace dao {

class MallMemberTagAssociationsDao : public internal::MallMemberTagAssociationsDao {};

extern MallMemberTagAssociationsDao MallMemberTagAssociations;

}  // namespace dao
