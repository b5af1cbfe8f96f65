/*
 * Keeps each merchant's departments as rows linked by a parent id and nests them into trees in
 * memory. Read fetches the rows flat, and Tree arranges them for List and ListTree, which differ
 * only in the node they make. Delete and the update in Edit match on the merchant as well as the
 * id, so another merchant's row is answered with NO_DATA.
 */
#include "app/logic/admin/dept/dept.h"

#include <set>
#include <stdexcept>

#include "app/dao/admin_dept.h"
#include "app/dao/admin_role_dept.h"
#include "db/error.h"
#include "utility/datetime.h"
#include "xerror/xerror.h"

namespace logic::admin {
namespace {

// The owner's departments (every owner's for 0), newest first.
std::vector<entity::AdminDept> Read(model::Context& ctx, int64_t owner) {
    const auto& c = dao::AdminDept.Columns();
    return db::Wrapped([&] {
        auto q = dao::AdminDept.Ctx(ctx);
        if (owner > 0) q = q.Where(c.MemberId, owner);
        return q.OrderDesc(c.Id).All<entity::AdminDept>();
    });
}

// The nodes below `pid` in read order, each with its own sub-tree. A department already on the
// path from the top is not entered again, so parent links that form a cycle end the walk.
template <class Node, class Make>
std::vector<Node> Tree(const std::vector<entity::AdminDept>& rows, int64_t pid, std::set<int64_t>& path,
                       const Make& make) {
    std::vector<Node> out;
    for (const auto& row : rows) {
        // With row 5 under 7 and row 7 under 5, a walk from 5 enters 7, then 5, and stops there
        // because 7 is already on the path.
        if (row.Pid != pid || row.Id <= 0 || path.count(row.Id)) continue;
        path.insert(row.Id);
        Node node = make(row);
        node.Children = Tree<Node>(rows, row.Id, path, make);
        // Taking the node off again keeps only ancestors in the path, which is empty once more
        // when the outermost call returns.
        path.erase(row.Id);
        out.push_back(std::move(node));
    }
    return out;
}

}  // namespace

bool sDept::NameUnique(model::Context& ctx, std::string_view name, int64_t id, int64_t owner) {
    return dao::AdminDept.IsUniqueName(ctx, id, name, owner);
}

void sDept::Delete(model::Context& ctx, const std::vector<int64_t>& ids, int64_t owner) {
    // The set drops repeated ids, because the size of the list is compared with a row count below.
    // Ids 4, 4, 9 become two entries and match two rows; left as three they would be refused.
    std::set<int64_t> wanted(ids.begin(), ids.end());
    std::vector<int64_t> list(wanted.begin(), wanted.end());
    if (list.empty() || owner <= 0) throw xerror::NO_DATA;
    const auto& c = dao::AdminDept.Columns();
    db::Wrapped([&] {
        auto mine = dao::AdminDept.Ctx(ctx).Where(c.MemberId, owner).WhereIn(c.Id, list);
        // All or nothing: a single id that is missing or belongs to another merchant refuses the
        // whole call.
        if (mine.Count() != static_cast<int64_t>(list.size())) throw xerror::NO_DATA;
        const auto& rd = dao::AdminRoleDept.Columns();
        // One role link to any of the departments stops the deletion of all of them.
        if (dao::AdminRoleDept.Ctx(ctx).WhereIn(rd.DeptId, list).Count() > 0)
            throw std::runtime_error("请先解除该部门下所有已关联用户关联关系！");
        mine.Delete();
    });
}

void sDept::Edit(model::Context& ctx, const entity::AdminDept& dept) {
    if (dept.Name.empty()) throw std::runtime_error("名称不能为空");
    if (!dao::AdminDept.IsUniqueName(ctx, dept.Id, dept.Name, dept.MemberId))
        throw std::runtime_error("名称已存在");
    const auto& c = dao::AdminDept.Columns();
    // A parent must be a department of the same merchant.
    if (dept.Pid > 0 && !dao::AdminDept.IsOwnedBy(ctx, dept.Pid, dept.MemberId)) throw xerror::NO_DATA;
    entity::AdminDept row = dept;
    row.UpdatedAt = utility::DateTime::Now();
    db::Wrapped([&] {
        // An id of 0 or below means a new department, whose creation and update times are the same
        // moment.
        if (row.Id <= 0) {
            row.Id = 0;
            row.CreatedAt = row.UpdatedAt;
            dao::AdminDept.Ctx(ctx).Insert(row);
            return;
        }
        auto mine = dao::AdminDept.Ctx(ctx).Where(c.Id, row.Id).Where(c.MemberId, row.MemberId);
        auto created = mine.Fields(c.CreatedAt).First<entity::AdminDept>();
        if (!created) throw xerror::NO_DATA;
        // The whole row is passed to Update, so the stored creation time is copied in first;
        // otherwise the caller's value would replace it. The same read proves that the department
        // exists and belongs to the merchant.
        row.CreatedAt = created->CreatedAt;
        mine.Update(row);
    });
}

// Suggests a sort value 10 above that of department `id`, so 30 gives 40, and 10 when no
// department is given. The children's own sort values are not looked at.
int64_t sDept::MaxSort(model::Context& ctx, int64_t id, int64_t owner) {
    if (id <= 0) return 10;
    const auto& c = dao::AdminDept.Columns();
    return db::Wrapped([&] {
        auto sort = dao::AdminDept.Ctx(ctx).Where(c.Id, id).Where(c.MemberId, owner).Value<int64_t>(c.Sort);
        // A department that is missing or belongs to another merchant raises the no-rows error
        // inside the wrapper, so it takes the same way out as a failed query.
        if (!sort) throw db::NoRows();
        return *sort + 10;
    });
}

std::optional<entity::AdminDept> sDept::View(model::Context& ctx, int64_t id) {
    return db::Mapped([&] {
        return dao::AdminDept.Ctx(ctx).Where(dao::AdminDept.Columns().Id, id).First<entity::AdminDept>();
    });
}

// Returns what lies below pid, not pid itself; with 0 the walk starts from the top departments.
std::vector<input::AdminDeptListModel> sDept::List(model::Context& ctx, int64_t pid, int64_t owner) {
    std::set<int64_t> path;
    return Tree<input::AdminDeptListModel>(Read(ctx, owner), pid, path, [](const entity::AdminDept& row) {
        return input::AdminDeptListModel{row, {}};
    });
}

std::vector<input::AdminDeptListTreeModel> sDept::ListTree(model::Context& ctx, int64_t id, int64_t owner) {
    std::set<int64_t> path;
    return Tree<input::AdminDeptListTreeModel>(Read(ctx, owner), id, path, [](const entity::AdminDept& row) {
        // The fields are filled by position, with the id and the name used more than once, so
        // reordering the model's members would silently shift the values.
        return input::AdminDeptListTreeModel{row.Id,   row.Id,   row.Pid,  row.Name,
                                             row.Name, row.Name, row.Type, {}};
    });
}

// A department that does not exist reads as an empty name, not as an error.
std::string sDept::GetName(model::Context& ctx, int64_t id) {
    const auto& c = dao::AdminDept.Columns();
    return db::Wrapped(
        [&] { return dao::AdminDept.Ctx(ctx).Where(c.Id, id).Value<std::string>(c.Name).value_or(""); });
}

}  // namespace logic::admin
