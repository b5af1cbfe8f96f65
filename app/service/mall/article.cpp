/*
 * Backs base articles and per-view rows with two separately registered slots.
 */
#include "app/service/mall/article.h"

#include "app/service/registry.h"

namespace service::mall {
TARVO_SERVICE_SLOT(IArticle, Article)
TARVO_SERVICE_SLOT(IArticleSub, ArticleSub)
}  // namespace service::mall
