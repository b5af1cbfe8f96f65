// IArticleCats and IArticleCatsSub: a shop's article categories, one base row in the default
// language and at most one per-view row per other view.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "app/model/context.h"
#include "utility/record/record.h"

namespace service::mall {

// A category as answered; "weight" is the `sort` column.
struct ArticleCatDetail {
    int64_t CatId = 0;
    int64_t ShopId = 0;
    std::string Name;
    int64_t PCatId = 0;
    int64_t Weight = 0;
    int64_t ViewId = 0;
    int32_t Ai = 0;
    static constexpr auto fields = std::tuple{
        rec::Field{"cat_id", &ArticleCatDetail::CatId, "", "类目ID"},
        rec::Field{"shop_id", &ArticleCatDetail::ShopId, "", "店铺ID"},
        rec::Field{"name", &ArticleCatDetail::Name, "", "类目名称"},
        rec::Field{"p_cat_id", &ArticleCatDetail::PCatId, "", "父类目ID"},
        rec::Field{"weight", &ArticleCatDetail::Weight, "", "权重"},
        rec::Field{"view_id", &ArticleCatDetail::ViewId, "", "视图ID"},
        rec::Field{"ai", &ArticleCatDetail::Ai, "", "AI翻译"},
    };
};

// Page 0 reads 1, limit 0 reads 10; shop id above 0 and a non-empty name filter.
struct ArticleCatListInp {
    std::string Name;
    int Page = 1;
    int Limit = 10;
    int64_t ViewId = 0;
    int64_t ShopId = 0;
};

struct ArticleCatList {
    std::vector<ArticleCatDetail> List;
    int64_t TotalCount = 0;
};

class IArticleCats {
public:
    virtual ~IArticleCats() = default;
    // Cat id above 0 updates that category (which must be of the record's shop: NO_PERMISSION);
    // otherwise inserts in the default view only (view id above 0: code 1
    // "只有默认视图下才可以新增类目"). Answers the category id.
    virtual int64_t Add(model::Context& ctx, const ArticleCatDetail& cat) = 0;
    // The base row with the view's name and weight laid over it ("ai" the per-view row's, 0
    // without one); the data layer's no-rows error for an unknown id.
    virtual ArticleCatDetail Info(model::Context& ctx, int64_t catId, int64_t viewId) = 0;
    // Newest first; in a view, per-view names and weights, or the per-view rows matching a name.
    virtual ArticleCatList List(model::Context& ctx, ArticleCatListInp in) = 0;
};

class IArticleCatsSub {
public:
    virtual ~IArticleCatsSub() = default;
    // Inserts or replaces the per-view row of a category of the record's shop (NO_PERMISSION)
    // for a view of that shop (VIEW_ERROR); answers the cat id.
    virtual int64_t Add(model::Context& ctx, const ArticleCatDetail& row) = 0;
};

IArticleCats& ArticleCats();
void RegisterArticleCats(std::shared_ptr<IArticleCats> impl);
IArticleCatsSub& ArticleCatsSub();
void RegisterArticleCatsSub(std::shared_ptr<IArticleCatsSub> impl);

}  // namespace service::mall
