// The accessor of `mall_member_tags` (customer tags of a shop) and its one instance. The generated part is
// app/dao/internal/mall_member_tags.h; the hand-written queries of this table go here.
#pragma once

#include "app/dao/internal/mall_member_tags.h"

namespace dao {

class MallMemberTagsDao : public internal::MallMemberTagsDao {};

extern MallMemberTagsDao MallMemberTags;

}  // namespace dao
