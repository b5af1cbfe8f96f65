// The accessor of `mall_subscribes` (mail subscriptions to a shop) and its one instance. The
// generated part is app/dao/internal/mall_subscribes.h; the hand-written queries of this table
// go here.
#pragma once

#include <cstdint>
#include <string>

#include "app/dao/internal/mall_subscribes.h"
#include "app/model/context.h"

namespace dao {

class MallSubscribesDao : public internal::MallSubscribesDao {
public:
    // Subscribes the member's e-mail to the shop; 2202 DATA_EXISTS when it is subscribed already.
    void Add(model::Context& ctx, int64_t memberId, int64_t shopId, const std::string& email) const;
};

extern MallSubscribesDao MallSubscribes;

}  // namespace dao
