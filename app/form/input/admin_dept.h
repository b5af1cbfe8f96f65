// Inputs and results of the department operations.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/model/entity/admin_dept.h"
#include "utility/record/record.h"

namespace input {

// A node of the department list: the row and its sub-departments (an empty list for none).
struct AdminDeptListModel {
    entity::AdminDept Dept;
    std::vector<AdminDeptListModel> Children;
    static constexpr auto fields = std::tuple{
        rec::Embed{&AdminDeptListModel::Dept},
        rec::Field{"children", &AdminDeptListModel::Children, "", "下级部门"},
    };
};

// A node of the department tree for selection lists: "key" is the id, "label" and "title" the
// name.
struct AdminDeptListTreeModel {
    int64_t Id = 0;
    int64_t Key = 0;
    int64_t Pid = 0;
    std::string Label;
    std::string Title;
    std::string Name;
    std::string Type;
    std::vector<AdminDeptListTreeModel> Children;
    static constexpr auto fields = std::tuple{
        rec::Field{"id", &AdminDeptListTreeModel::Id, "", "部门ID"},
        rec::Field{"key", &AdminDeptListTreeModel::Key, "", "键名"},
        rec::Field{"pid", &AdminDeptListTreeModel::Pid, "", "上级部门ID"},
        rec::Field{"label", &AdminDeptListTreeModel::Label, "", "键标签"},
        rec::Field{"title", &AdminDeptListTreeModel::Title, "", "标题"},
        rec::Field{"name", &AdminDeptListTreeModel::Name, "", "部门名称"},
        rec::Field{"type", &AdminDeptListTreeModel::Type, "", "部门类型"},
        rec::Field{"children", &AdminDeptListTreeModel::Children, "", "下级部门"},
    };
};

}  // namespace input
