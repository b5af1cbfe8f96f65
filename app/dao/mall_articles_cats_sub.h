// The accessor of `mall_articles_cats_sub` (per-view names of an article category) and its one instance. The generated part is
// app/dao/internal/mall_articles_cats_sub.h; the hand-written queries of this table go here.
#pragma once

#include "app/dao/internal/mall_articles_cats_sub.h"

namespace dao {

class MallArticlesCatsSubDao : public internal::MallArticlesCatsSubDao {};

extern MallArticlesCatsSubDao MallArticlesCatsSub;

}  // namespace dao
