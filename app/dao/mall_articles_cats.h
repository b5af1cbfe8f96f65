// The accessor of `mall_articles_cats` (article categories of a shop, a tree) and its one instance. The
// generated part is app/dao/internal/mall_articles_cats.h; the hand-written queries of this table go here.
#pragma once

#include "app/dao/internal/mall_articles_cats.h"

namespace dao {

class MallArticlesCatsDao : public internal::MallArticlesCatsDao {};

extern MallArticlesCatsDao MallArticlesCats;

}  // namespace dao
