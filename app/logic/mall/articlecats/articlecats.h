// sArticleCats and sArticleCatsSub: article categories over mall_articles_cats(_sub).
#pragma once

#include "app/service/mall/articlecats.h"

namespace logic::mall {

// Base categories. Info and List lay per-view values over them when the view id is above 0.
class sArticleCats : public service::mall::IArticleCats {
public:
    int64_t Add(model::Context& ctx, const service::mall::ArticleCatDetail& cat) override;
    service::mall::ArticleCatDetail Info(model::Context& ctx, int64_t catId, int64_t viewId) override;
    service::mall::ArticleCatList List(model::Context& ctx, service::mall::ArticleCatListInp in) override;
};

// Per-view values of a category; Add writes them only when category and view belong to the row's
// shop.
class sArticleCatsSub : public service::mall::IArticleCatsSub {
public:
    int64_t Add(model::Context& ctx, const service::mall::ArticleCatDetail& row) override;
};

}  // namespace logic::mall
