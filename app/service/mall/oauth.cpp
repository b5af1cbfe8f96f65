/*
 * Gives each identity provider its own registry slot, so implementations register separately.
 */
#include "app/service/mall/oauth.h"

#include "app/service/registry.h"

namespace service::mall {
TARVO_SERVICE_SLOT(IGoogle, Google)
TARVO_SERVICE_SLOT(IMicrosoft, Microsoft)
TARVO_SERVICE_SLOT(IWechat, Wechat)
}  // namespace service::mall
