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
