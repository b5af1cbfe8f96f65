// The accessor of `mall_articles` (articles of a shop) and its one instance. The generated part is
// app/dao/internal/mall_articles.h; the hand-written queries of this table go here.
#pragma once

#include "app/dao/internal/mall_articles.h"

namespace dao {

class MallArticlesDao : public internal::MallArticlesDao {};

extern MallArticlesDao MallArticles;

}  // namespace dao
