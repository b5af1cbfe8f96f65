// The accessor of `mall_oauth_google` (links between members and their Google accounts) and its one instance. The generated part is
// app/dao/internal/mall_oauth_google.h; the hand-written queries of this table go here.
#pragma once

#include "app/dao/internal/mall_oauth_google.h"

namespace dao {

class MallOauthGoogleDao : public internal::MallOauthGoogleDao {};

extern MallOauthGoogleDao MallOauthGoogle;

}  // namespace dao
