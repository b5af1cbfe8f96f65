// The accessor of `admin_oauth_google` (Google authorisations of console users) and its one instance. The generated part is
// app/dao/internal/admin_oauth_google.h; the hand-written queries of this table go here.
#pragma once

#include "app/dao/internal/admin_oauth_google.h"

namespace dao {

class AdminOauthGoogleDao : public internal::AdminOauthGoogleDao {};

extern AdminOauthGoogleDao AdminOauthGoogle;

}  // namespace dao
