// The accessor of `admin_menu` (console menus, directories and buttons, a tree) and its one instance. The generated part is
// app/dao/internal/admin_menu.h; the hand-written queries of this table go here.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "app/dao/internal/admin_menu.h"
#include "app/model/context.h"
#include "app/model/entity/admin_menu.h"
#include "app/model/menu.h"

namespace dao {

// Siblings are shown by ascending sort, ties by descending id.
inline constexpr std::string_view kMenuOrder = "sort asc,id desc";

class AdminMenuDao : public internal::AdminMenuDao {
public:
    // Whether no other menu has the name (code): `id` of 0 or less is a new menu, a positive one
    // the menu being edited. Database errors as coded errors.
    bool IsUniqueName(model::Context& ctx, int64_t id, std::string_view name) const;
    bool IsUniqueCode(model::Context& ctx, int64_t id, std::string_view code) const;

    // Two-level trees of the visible menus (is_visible "2"): the menus under `pid`, each with its
    // direct visible children (grandchildren are never loaded), siblings in kMenuOrder. The
    // variants with `ids` keep only the top menus in the list (an empty list keeps none); their
    // children are not filtered. No top menu gives no list. Database errors as coded errors.
    std::optional<std::vector<model::LabelTreeMenu>> GenLabelTreeList(model::Context& ctx, int64_t pid) const;
    std::optional<std::vector<model::TreeMenu>> GenTreeList(model::Context& ctx, int64_t pid,
                                                            const std::vector<int64_t>& ids) const;
    std::optional<std::vector<model::LabelTreeMenu>> GenTreeList1(model::Context& ctx, int64_t pid,
                                                                  const std::vector<int64_t>& ids) const;

    // The id of the menu's top ancestor (the menu's own id when its pid is 0), walking up one row
    // at a time. A parent that does not exist, or pid links that come back to a menu already
    // passed, end the walk with NO_DATA; a failed read with its coded error.
    int64_t TopPid(model::Context& ctx, const entity::AdminMenu& menu) const;
};

extern AdminMenuDao AdminMenu;

}  // namespace dao
