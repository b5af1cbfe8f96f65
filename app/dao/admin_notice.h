// The accessor of `admin_notice` (notices that merchants read in the console) and its one instance. The generated part is
// app/dao/internal/admin_notice.h; the hand-written queries of this table go here.
#pragma once

#include "app/dao/internal/admin_notice.h"

namespace dao {

class AdminNoticeDao : public internal::AdminNoticeDao {};

extern AdminNoticeDao AdminNotice;

}  // namespace dao
