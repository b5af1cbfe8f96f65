// The accessor of `mall_member_token_end` (ends of storefront and console tokens (a logout, a refresh, a password change, a ban), kept until the tokens they end have expired; Redis holds a fast copy, which may be lost or older) and its one instance. The generated part is
// app/dao/internal/mall_member_token_end.h; the hand-written queries of this table go here.
#pragma once

#include "app/dao/internal/mall_member_token_end.h"

namespace dao {

class MallMemberTokenEndDao : public internal::MallMemberTokenEndDao {};

extern MallMemberTokenEndDao MallMemberTokenEnd;

}  // namespace dao
