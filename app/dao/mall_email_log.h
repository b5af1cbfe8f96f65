// The accessor of `mall_email_log` (mails sent for a shop) and its one instance. The generated part is
// app/dao/internal/mall_email_log.h; the hand-written queries of this table go here.
#pragma once

#include "app/dao/internal/mall_email_log.h"

namespace dao {

class MallEmailLogDao : public internal::MallEmailLogDao {};

extern MallEmailLogDao MallEmailLog;

}  // namespace dao
