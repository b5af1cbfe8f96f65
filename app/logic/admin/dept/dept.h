// sDept: the departments of each merchant over admin_dept.
#pragma once

#include "app/service/admin/dept.h"

namespace logic::admin {

// Declares the department service, which holds no state of its own, so its calls share only the
// database. Where a method checks or narrows by merchant it takes the id as `owner`, except Edit,
// which uses the MemberId of the row. View and GetName look up by department id alone.
class sDept : public service::admin::IDept {
public:
    bool NameUnique(model::Context& ctx, std::string_view name, int64_t id, int64_t owner) override;
    void Delete(model::Context& ctx, const std::vector<int64_t>& ids, int64_t owner) override;
    void Edit(model::Context& ctx, const entity::AdminDept& dept) override;
    int64_t MaxSort(model::Context& ctx, int64_t id, int64_t owner) override;
    std::optional<entity::AdminDept> View(model::Context& ctx, int64_t id) override;
    std::vector<input::AdminDeptListModel> List(model::Context& ctx, int64_t pid, int64_t owner) override;
    std::vector<input::AdminDeptListTreeModel> ListTree(model::Context& ctx, int64_t id,
                                                        int64_t owner) override;
    std::string GetName(model::Context& ctx, int64_t id) override;
};

}  // namespace logic::admin
