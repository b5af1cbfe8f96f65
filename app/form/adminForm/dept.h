// Requests of the department endpoints. The owner of every department touched is the caller.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/form/input/admin_dept.h"
#include "app/form/input/admin_member.h"
#include "app/model/entity/admin_dept.h"
#include "utility/record/record.h"

namespace adminForm {

// Describes the department calls, from the checks a form makes before saving to the list and the
// tree. Most ids here are optional and start at 0, while view and delete insist on one. The
// replies for the name check and the highest sort value are aliases of shared input models, not
// new types, so a change to those models changes these replies too.
struct DeptNameUniqueReq {
    static constexpr rec::Route route{"/dept/name_unique", "GET", "dept", "部门名称是否唯一"};
    std::string name;
    int64_t id = 0;
    static constexpr auto fields = std::tuple{
        rec::Field{"name", &DeptNameUniqueReq::name, "required#部门名称不能为空", "部门名称"},
        rec::Field{"id", &DeptNameUniqueReq::id, "", "编辑中的部门ID"},
    };
};

struct DeptDeleteReq {
    static constexpr rec::Route route{"/dept/delete", "POST", "dept", "删除部门"};
    std::vector<int64_t> id;  // one id or a list
    static constexpr auto fields = std::tuple{
        rec::Field{"id", &DeptDeleteReq::id, "required#部门ID不能为空", "部门ID（一个或多个）"},
    };
};

struct DeptEditReq {
    static constexpr rec::Route route{"/dept/edit", "POST", "dept", "修改/新增部门"};
    // The department's own fields are the body, so a field added to entity::AdminDept becomes a
    // parameter of this call.
    entity::AdminDept Dept;
    static constexpr auto fields = std::tuple{rec::Embed{&DeptEditReq::Dept}};
};

struct DeptMaxSortReq {
    static constexpr rec::Route route{"/dept/max_sort", "GET", "dept", "部门最大排序"};
    int64_t id = 0;
    static constexpr auto fields = std::tuple{rec::Field{"id", &DeptMaxSortReq::id, "", "部门ID"}};
};

struct DeptViewReq {
    static constexpr rec::Route route{"/dept/view", "GET", "dept", "获取指定信息"};
    int64_t id = 0;
    static constexpr auto fields = std::tuple{
        rec::Field{"id", &DeptViewReq::id, "required#部门ID不能为空", "部门ID"},
    };
};

struct DeptListReq {
    static constexpr rec::Route route{"/dept/list", "GET", "dept", "获取部门列表"};
    // Without pid the list is asked for under parent 0; the initializer and Default agree, so a
    // request built in code behaves like one parsed without it.
    int64_t pid = 0;
    static constexpr auto fields = std::tuple{
        rec::Field{"pid", &DeptListReq::pid, "", "上级部门ID"}.Default("0"),
    };
};

struct DeptListTreeReq {
    static constexpr rec::Route route{"/dept/list_tree", "GET", "dept", "获取部门列表树"};
    // The starting department of the tree, 0 when absent. The key is id here but pid in
    // DeptListReq.
    int64_t id = 0;
    static constexpr auto fields = std::tuple{
        rec::Field{"id", &DeptListTreeReq::id, "", "起始部门ID"}.Default("0"),
    };
};

using DeptNameUniqueRes = input::UniqueModel;
using DeptMaxSortRes = input::MaxSortModel;

}  // namespace adminForm
