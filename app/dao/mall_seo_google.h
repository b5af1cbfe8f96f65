// The accessor of `mall_seo_google` (URL-index requests to the search console) and its one instance. The generated part is
// app/dao/internal/mall_seo_google.h; the hand-written queries of this table go here.
#pragma once

#include "app/dao/internal/mall_seo_google.h"

namespace dao {

class MallSeoGoogleDao : public internal::MallSeoGoogleDao {};

extern MallSeoGoogleDao MallSeoGoogle;

}  // namespace dao
