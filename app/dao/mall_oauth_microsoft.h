// The accessor of `mall_oauth_microsoft` (links between members and their Microsoft accounts) and its one instance. The generated part is
// app/dao/internal/mall_oauth_microsoft.h; the hand-written queries of this table go here.
#pragma once

#include "app/dao/internal/mall_oauth_microsoft.h"

namespace dao {

class MallOauthMicrosoftDao : public internal::MallOauthMicrosoftDao {};

extern MallOauthMicrosoftDao MallOauthMicrosoft;

}  // namespace dao
