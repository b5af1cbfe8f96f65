// The accessor of `admin_submember` (staff sub-accounts of a merchant) and its one instance. The generated part is
// app/dao/internal/admin_submember.h; the hand-written queries of this table go here.
#pragma once

#include "app/dao/internal/admin_submember.h"

namespace dao {

class AdminSubmemberDao : public internal::AdminSubmemberDao {};

extern AdminSubmemberDao AdminSubmember;

}  // namespace dao
