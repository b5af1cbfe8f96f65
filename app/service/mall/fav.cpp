/*
 * Sets up the registry slots for favourites and subscriptions, independently registered.
 */
#include "app/service/mall/fav.h"

#include "app/service/registry.h"

namespace service::mall {
TARVO_SERVICE_SLOT(IFav, Fav)
TARVO_SERVICE_SLOT(ISubscribes, Subscribes)
}  // namespace service::mall
