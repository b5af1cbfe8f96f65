// The accessor of `mall_subscribes` (mail subscriptions to a shop) and its one instance. The generated part is
// app/dao/internal/mall_subscribes.h; the hand-written queries of this table go here.
#pragma once

#include "app/dao/internal/mall_subscribes.h"

namespace dao {

class MallSubscribesDao : public internal::MallSubscribesDao {};

extern MallSubscribesDao MallSubscribes;

}  // namespace dao
