// The accessor of `admin_member_post` (which posts a console account holds) and its one instance. The generated part is
// app/dao/internal/admin_member_post.h; the hand-written queries of this table go here.
#pragma once

#include "app/dao/internal/admin_member_post.h"

namespace dao {

class AdminMemberPostDao : public internal::AdminMemberPostDao {};

extern AdminMemberPostDao AdminMemberPost;

}  // namespace dao
