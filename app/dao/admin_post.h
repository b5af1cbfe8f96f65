// The accessor of `admin_post` (posts (job positions) of the console) and its one instance. The generated part is
// app/dao/internal/admin_post.h; the hand-written queries of this table go here.
#pragma once

#include "app/dao/internal/admin_post.h"

namespace dao {

class AdminPostDao : public internal::AdminPostDao {};

extern AdminPostDao AdminPost;

}  // namespace dao
