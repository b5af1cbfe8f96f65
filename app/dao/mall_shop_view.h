// The accessor of `mall_shop_view` (views of a shop: one language and currency edition each)
// and its one instance. The generated part is app/dao/internal/mall_shop_view.h; the
// hand-written queries of this table go here.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/dao/internal/mall_shop_view.h"
#include "app/model/context.h"
#include "app/model/do/mall_shop_view.h"
#include "app/model/entity/mall_shop_view.h"

namespace dao {

class MallShopViewDao : public internal::MallShopViewDao {
public:
    // Writes the set fields of `view` on the row of its view_id and shop_id (a record without
    // both changes nothing).
    void UpdateShopViewAutoTrans(model::Context& ctx, const do_::MallShopView& view) const;
    std::optional<entity::MallShopView> GetViewInfoByShopIdViewId(model::Context& ctx, int64_t shopId,
                                                                  int64_t viewId) const;
    // The first view of the shop in that language (the whole row).
    std::optional<entity::MallShopView> GetViewIdByLanguage(model::Context& ctx, int64_t shopId,
                                                            const std::string& language) const;
    // The automatically translated views of the shop, only those in `language` when it is not
    // empty; none when there is no such view.
    std::optional<std::vector<entity::MallShopView>> GetShopAllAutoTransView(
        model::Context& ctx, int64_t shopId, const std::string& language) const;
    // The default view every new shop gets: "default", en-US, USD, no automatic translation.
    void InsertDefaultShopView(model::Context& ctx, int64_t shopId) const;
    std::optional<entity::MallShopView> GetDefaultViewByShopId(model::Context& ctx, int64_t shopId) const;
};

extern MallShopViewDao MallShopView;

}  // namespace dao
