// The accessor of `admin_configs` (business settings, one row per setting) and its one instance. The generated part is
// app/dao/internal/admin_configs.h; the hand-written queries of this table go here.
#pragma once

#include "app/dao/internal/admin_configs.h"

namespace dao {

class AdminConfigsDao : public internal::AdminConfigsDao {};

extern AdminConfigsDao AdminConfigs;

}  // namespace dao
