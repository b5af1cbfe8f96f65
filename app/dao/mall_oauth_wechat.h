// The accessor of `mall_oauth_wechat` (links between members and their WeChat accounts) and its one instance. The generated part is
// app/dao/internal/mall_oauth_wechat.h; the hand-written queries of this table go here.
#pragma once

#include "app/dao/internal/mall_oauth_wechat.h"

namespace dao {

class MallOauthWechatDao : public internal::MallOauthWechatDao {};

extern MallOauthWechatDao MallOauthWechat;

}  // namespace dao
