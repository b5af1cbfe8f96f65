/*
 * Builds translation lock keys and instantiates the task service's slot.
 */
#include "app/service/admin/transtask.h"

#include "app/service/registry.h"

namespace service::admin {

// The shop comes first in the key, unlike the parameters: kind 2, item 7, shop 5, suffix "en" give
// "trans_lock_5_2_7_en".
std::string TransLockKey(int kind, int64_t itemId, int64_t shopId, const std::string& suffix) {
    return "trans_lock_" + std::to_string(shopId) + "_" + std::to_string(kind) + "_" +
           std::to_string(itemId) + "_" + suffix;
}

TARVO_SERVICE_SLOT(ITransTask, TransTask)
}  // namespace service::admin
