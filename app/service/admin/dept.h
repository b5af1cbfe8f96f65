// IDept: each merchant's tree of departments (admin_dept). Every operation that takes an owner
// acts only on that merchant's departments.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/form/input/admin_dept.h"
#include "app/model/context.h"
#include "app/model/entity/admin_dept.h"

namespace service::admin {

class IDept {
public:
    virtual ~IDept() = default;
    // Whether the owner has no other department of that name (`id` > 0 leaves that row out).
    virtual bool NameUnique(model::Context& ctx, std::string_view name, int64_t id, int64_t owner) = 0;
    // Deletes the owner's departments with those ids: NO_DATA when one of them is not the
    // owner's, refused while a role still refers to one of them; all or nothing.
    virtual void Delete(model::Context& ctx, const std::vector<int64_t>& ids, int64_t owner) = 0;
    // Creates (id 0 or less) or updates a department of dept.MemberId (NO_DATA for a
    // department of another owner). Names are unique per owner.
    virtual void Edit(model::Context& ctx, const entity::AdminDept& dept) = 0;
    // 10 without an id, else the owner's department's sort plus 10.
    virtual int64_t MaxSort(model::Context& ctx, int64_t id, int64_t owner) = 0;
    // The department with that id, none when there is none.
    virtual std::optional<entity::AdminDept> View(model::Context& ctx, int64_t id) = 0;
    // The owner's departments (every owner's for 0) as trees below `pid`, newest first.
    virtual std::vector<input::AdminDeptListModel> List(model::Context& ctx, int64_t pid, int64_t owner) = 0;
    virtual std::vector<input::AdminDeptListTreeModel> ListTree(model::Context& ctx, int64_t id,
                                                                int64_t owner) = 0;
    // The name of the department; empty when there is none.
    virtual std::string GetName(model::Context& ctx, int64_t id) = 0;
};

IDept& Dept();
void RegisterDept(std::shared_ptr<IDept> impl);

}  // namespace service::admin
