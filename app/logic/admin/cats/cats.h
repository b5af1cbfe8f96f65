// sCats and sCatsSub: shop categories over mall_cats and their per-view texts over mall_cats_sub.
#pragma once

#include "app/service/admin/cats.h"

namespace logic::admin {

// Declares the two category services, one for the base records and one for the texts that a view
// lays over them. In the reading methods a view id above 0 asks for that view's texts, and 0 asks
// for the base ones.
class sCats : public service::admin::ICats {
public:
    int64_t Add(model::Context& ctx, const model::CatDetail& in) override;
    void Update(model::Context& ctx, const entity::MallCats& row) override;
    service::admin::CatList List(model::Context& ctx, const service::admin::CatListParam& in) override;
    service::admin::CatTreeList MallList(model::Context& ctx,
                                         const service::admin::CatListParam& in) override;
    model::CatDetail Info(model::Context& ctx, int64_t catId, int64_t viewId) override;
    void Delete(model::Context& ctx, int64_t shopId, int64_t catId) override;
    std::vector<model::CatDetail> ParentList(model::Context& ctx, int64_t parentId, int64_t viewId,
                                             int64_t shopId) override;
};

// Only writes; the texts are read back through sCats, which combines them with the base records.
class sCatsSub : public service::admin::ICatsSub {
public:
    int64_t Add(model::Context& ctx, const service::admin::CatSubInp& in) override;
};

}  // namespace logic::admin
