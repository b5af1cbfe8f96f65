/*
 * Keeps category and per-view category services in two independent slots.
 */
#include "app/service/mall/articlecats.h"

#include "app/service/registry.h"

namespace service::mall {
TARVO_SERVICE_SLOT(IArticleCats, ArticleCats)
TARVO_SERVICE_SLOT(IArticleCatsSub, ArticleCatsSub)
}  // namespace service::mall
