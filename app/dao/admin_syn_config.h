// The accessor of `admin_syn_config` (product-import connections of a shop) and its one instance. The generated part is
// app/dao/internal/admin_syn_config.h; the hand-written queries of this table go here.
#pragma once

#include "app/dao/internal/admin_syn_config.h"

namespace dao {

class AdminSynConfigDao : public internal::AdminSynConfigDao {};

extern AdminSynConfigDao AdminSynConfig;

}  // namespace dao
