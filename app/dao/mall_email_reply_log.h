// The accessor of `mall_email_reply_log` (replies merchants sent to mails) and its one instance. The generated part is
// app/dao/internal/mall_email_reply_log.h; the hand-written queries of this table go here.
#pragma once

#include "app/dao/internal/mall_email_reply_log.h"

namespace dao {

class MallEmailReplyLogDao : public internal::MallEmailReplyLogDao {};

extern MallEmailReplyLogDao MallEmailReplyLog;

}  // namespace dao
