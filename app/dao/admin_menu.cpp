/*
 * Builds two-level menu trees, checks names and codes for duplicates, and finds the top ancestor
 * of a menu. The tree methods differ in node type and id filter: each composes the query for the
 * top level and passes it to TwoLevels, which runs a further query for the children of every top
 * row.
 */
#include "app/dao/admin_menu.h"

#include <set>
#include <string>

#include "app/dao/helpers.h"
#include "db/error.h"
#include "xerror/xerror.h"

namespace dao {
namespace {

constexpr std::string_view kVisible = "2";

db::Model Visible(const db::Model& m, int64_t pid) {
    return m.Where(AdminMenu.Columns().Pid, pid).Where(AdminMenu.Columns().IsVisible, std::string(kVisible));
}

template <class Node>
Node NodeOf(entity::AdminMenu row) {
    Node n;
    // Only node types that have a Key get Key and Label. Both are copied before the row is moved
    // into the node, since Name would be unspecified afterwards.
    if constexpr (requires { n.Key; }) {
        n.Key = row.Id;
        n.Label = row.Name;
    }
    n.AdminMenu = std::move(row);
    return n;
}

// The top menus `top` selects (already limited to visible rows under the parent), each with its
// direct visible children.
template <class Node>
std::optional<std::vector<Node>> TwoLevels(model::Context& ctx, const db::Model& top) {
    return db::Mapped([&]() -> std::optional<std::vector<Node>> {
        auto rows = top.OrderBy(kMenuOrder).All<entity::AdminMenu>();
        // No top menu gives nullopt rather than an empty list, so callers must test the optional
        // first.
        if (rows.empty()) return std::nullopt;
        std::vector<Node> out;
        out.reserve(rows.size());
        for (auto& row : rows) {
            Node node = NodeOf<Node>(std::move(row));
            // The row was moved from above, so the id is taken from the node that now holds it.
            int64_t parent = node.AdminMenu.Id;
            auto kids = Visible(AdminMenu.Ctx(ctx), parent).OrderBy(kMenuOrder).All<entity::AdminMenu>();
            // Children is set only when there are some; a menu without visible children leaves it
            // unset.
            if (!kids.empty()) {
                auto& children = node.Children.emplace();
                children.reserve(kids.size());
                for (auto& k : kids) children.push_back(NodeOf<Node>(std::move(k)));
            }
            out.push_back(std::move(node));
        }
        return out;
    });
}

}  // namespace

bool AdminMenuDao::IsUniqueName(model::Context& ctx, int64_t id, std::string_view name) const {
    return db::Mapped([&] { return detail::NoOtherRowWith(Ctx(ctx), id, Columns().Name, name); });
}

bool AdminMenuDao::IsUniqueCode(model::Context& ctx, int64_t id, std::string_view code) const {
    return db::Mapped([&] { return detail::NoOtherRowWith(Ctx(ctx), id, Columns().Code, code); });
}

std::optional<std::vector<model::LabelTreeMenu>> AdminMenuDao::GenLabelTreeList(model::Context& ctx,
                                                                                 int64_t pid) const {
    return TwoLevels<model::LabelTreeMenu>(ctx, Visible(Ctx(ctx), pid));
}

std::optional<std::vector<model::TreeMenu>> AdminMenuDao::GenTreeList(model::Context& ctx, int64_t pid,
                                                                      const std::vector<int64_t>& ids) const {
    // The ids limit the top level only; the children are chosen by parent and visibility.
    return TwoLevels<model::TreeMenu>(ctx, Visible(Ctx(ctx), pid).WhereIn(Columns().Id, ids));
}

std::optional<std::vector<model::LabelTreeMenu>> AdminMenuDao::GenTreeList1(
    model::Context& ctx, int64_t pid, const std::vector<int64_t>& ids) const {
    return TwoLevels<model::LabelTreeMenu>(ctx, Visible(Ctx(ctx), pid).WhereIn(Columns().Id, ids));
}

// Climbs the parent links until a pid of 0. With 7 under 3, 3 under 1 and 1 at pid 0, menu 7 gives
// 1; a menu whose own pid is 0 gives its own id without a query.
int64_t AdminMenuDao::TopPid(model::Context& ctx, const entity::AdminMenu& menu) const {
    std::set<int64_t> passed{menu.Id};
    int64_t id = menu.Id, pid = menu.Pid;
    while (pid != 0) {
        // An id met twice means the links form a loop, which would otherwise never end: if 7
        // points to 3 and 3 back to 7, the second step finds 7 already passed and throws.
        if (!passed.insert(pid).second) throw xerror::NO_DATA;
        auto parent = db::Mapped([&] {
            // Just id and pid are selected, so the other members of this parent row must not be
            // relied on.
            return Ctx(ctx).Where(Columns().Id, pid).Fields("id, pid").First<entity::AdminMenu>();
        });
        if (!parent) throw xerror::NO_DATA;
        id = parent->Id;
        pid = parent->Pid;
    }
    return id;
}

}  // namespace dao
