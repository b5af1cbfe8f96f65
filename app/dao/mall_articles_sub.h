// The accessor of `mall_articles_sub` (per-view texts of an article) and its one instance. The generated part is
// app/dao/internal/mall_articles_sub.h; the hand-written queries of this table go here.
#pragma once

#include "app/dao/internal/mall_articles_sub.h"

namespace dao {

class MallArticlesSubDao : public internal::MallArticlesSubDao {};

extern MallArticlesSubDao MallArticlesSub;

}  // namespace dao
