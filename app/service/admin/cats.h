// ICats: a shop's categories of goods (two levels, per-view texts laid over the base rows);
// ICatsSub: the per-view texts of a category.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/model/catalogue.h"
#include "app/model/context.h"
#include "app/model/entity/mall_cats.h"
#include "utility/record/record.h"

namespace service::admin {

struct CatListParam {
    std::string Name;
    int Page = 1;
    int Limit = 10;
    int64_t ViewId = 0;
    int64_t ShopId = 0;
};

struct CatList {
    std::vector<model::CatDetail> List;
    int64_t Total = 0;
};

// A child category in the storefront tree with the number of its on-shelf goods.
struct SubCats {
    model::CatDetail Cat;
    int64_t count = 0;
    static constexpr auto fields = std::tuple{
        rec::Embed{&SubCats::Cat},
        rec::Field{"count", &SubCats::count, "", "上架商品数"},
    };
};

// A top-level category of the storefront tree; its count is the sum of its children's.
struct CatTree {
    model::CatDetail Cat;
    int64_t count = 0;
    std::vector<SubCats> sub_cats;
    static constexpr auto fields = std::tuple{
        rec::Embed{&CatTree::Cat},
        rec::Field{"count", &CatTree::count, "", "上架商品数"},
        rec::Field{"sub_cats", &CatTree::sub_cats, "", "子类目"},
    };
};

struct CatTreeList {
    std::vector<CatTree> List;
    int64_t Total = 0;
    bool complete = true;  // false when a read the tree passes over failed (a view's texts, a count)
};

// The per-view text a console save writes.
struct CatSubInp {
    int64_t cat_id = 0;
    int64_t shop_id = 0;
    int64_t view_id = 0;
    std::string name;
    int32_t weight = 0;
    std::string image_url;
    int32_t ai = 0;
};

class ICats {
public:
    virtual ~ICats() = default;
    // Edits (cat_id above 0: the shop's category, else NO_PERMISSION) or creates a category
    // (default view only; a name the shop has answers that category's id); answers the id.
    virtual int64_t Add(model::Context& ctx, const model::CatDetail& in) = 0;
    // Writes every column of the row of that cat_id.
    virtual void Update(model::Context& ctx, const entity::MallCats& row) = 0;
    // The console's flat, paged list.
    virtual CatList List(model::Context& ctx, const CatListParam& in) = 0;
    // The storefront tree of the shop in the view (ShopId and ViewId only): top-level categories
    // newest first, each with its children; a child counts the shop's own on-shelf goods filed
    // under it. Deeper levels are left out of the tree; the total counts every category.
    virtual CatTreeList MallList(model::Context& ctx, const CatListParam& in) = 0;
    // The category as the view sees it; "data is null" when unknown.
    virtual model::CatDetail Info(model::Context& ctx, int64_t catId, int64_t viewId) = 0;
    // Deletes the shop's category of that id (none is no failure).
    virtual void Delete(model::Context& ctx, int64_t shopId, int64_t catId) = 0;
    // The shop's categories under that parent; "父级类目列表为空" when none.
    virtual std::vector<model::CatDetail> ParentList(model::Context& ctx, int64_t parentId, int64_t viewId,
                                                     int64_t shopId) = 0;
};

class ICatsSub {
public:
    virtual ~ICatsSub() = default;
    // Inserts or overwrites the view row of the shop's category; answers the cat_id.
    virtual int64_t Add(model::Context& ctx, const CatSubInp& in) = 0;
};

ICats& Cats();
void RegisterCats(std::shared_ptr<ICats> impl);
ICatsSub& CatsSub();
void RegisterCatsSub(std::shared_ptr<ICatsSub> impl);

}  // namespace service::admin
