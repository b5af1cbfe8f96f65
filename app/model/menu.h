// Menu tree nodes: the two-level trees of menu administration and of the role and post
// editors, and the console's dynamic routes (top menus with their direct children).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "app/model/entity/admin_menu.h"
#include "utility/record/record.h"

namespace model {

// A menu with its children; a node whose children were not loaded, or that has none, carries
// no list (null).
struct TreeMenu {
    entity::AdminMenu AdminMenu;
    std::optional<std::vector<TreeMenu>> Children;
    static constexpr auto fields = std::tuple{
        rec::Embed<TreeMenu, entity::AdminMenu>{&TreeMenu::AdminMenu},
        rec::Field{"children", &TreeMenu::Children, "", "子菜单"},
    };
};

// A menu node of the tick trees: "key" is the menu id, "label" its name.
struct LabelTreeMenu {
    entity::AdminMenu AdminMenu;
    int64_t Key = 0;
    std::string Label;
    std::optional<std::vector<LabelTreeMenu>> Children;
    static constexpr auto fields = std::tuple{
        rec::Embed<LabelTreeMenu, entity::AdminMenu>{&LabelTreeMenu::AdminMenu},
        rec::Field{"key", &LabelTreeMenu::Key, "", "键名"},
        rec::Field{"label", &LabelTreeMenu::Label, "", "键标签"},
        rec::Field{"children", &LabelTreeMenu::Children, "", "子菜单"},
    };
};

// The tick tree of a role or post editor and the menu ids already granted.
struct MenuRoleListModel {
    std::optional<std::vector<LabelTreeMenu>> Menus;
    std::vector<int64_t> CheckedKeys;
    std::vector<int64_t> RoleKeys;  // the merchant role's menus: used inside the service, not sent
    static constexpr auto fields = std::tuple{
        rec::Field{"menus", &MenuRoleListModel::Menus, "", "菜单树"},
        rec::Field{"checkedKeys", &MenuRoleListModel::CheckedKeys, "", "已选菜单ID"},
    };
};

struct RoleDynamicMeta {
    std::string Title;
    std::string Icon;
    bool NoCache = false;
    std::string Remark;
    static constexpr auto fields = std::tuple{
        rec::Field{"title", &RoleDynamicMeta::Title, "", "标题"},
        rec::Field{"icon", &RoleDynamicMeta::Icon, "", "图标"},
        rec::Field{"noCache", &RoleDynamicMeta::NoCache, "", "不缓存"},
        rec::Field{"remark", &RoleDynamicMeta::Remark, "", "备注"},
    };
};

// One route of the console front end, made from a menu row.
struct RoleDynamicBase {
    int64_t Id = 0;
    int64_t Pid = 0;
    std::string Name;
    std::string Code;
    std::string Path;
    bool Hidden = false;
    std::string Redirect;
    std::string Component;
    bool AlwaysShow = true;
    std::string IsFrame;
    RoleDynamicMeta Meta;
    static constexpr auto fields = std::tuple{
        rec::Field{"id", &RoleDynamicBase::Id, "", "菜单ID"},
        rec::Field{"pid", &RoleDynamicBase::Pid, "", "上级菜单ID"},
        rec::Field{"name", &RoleDynamicBase::Name, "", "名称"},
        rec::Field{"code", &RoleDynamicBase::Code, "", "编码"},
        rec::Field{"path", &RoleDynamicBase::Path, "", "路由地址"},
        rec::Field{"hidden", &RoleDynamicBase::Hidden, "", "是否隐藏"},
        rec::Field{"redirect", &RoleDynamicBase::Redirect, "", "重定向"},
        rec::Field{"component", &RoleDynamicBase::Component, "", "组件路径"},
        rec::Field{"alwaysShow", &RoleDynamicBase::AlwaysShow, "", "总是显示"},
        rec::Field{"isFrame", &RoleDynamicBase::IsFrame, "", "是否外链"},
        rec::Field{"meta", &RoleDynamicBase::Meta, "", "路由元信息"},
    };
};

// A top route with its direct children (which have none of their own): the dynamic routes are
// exactly two levels deep.
struct RoleDynamicMenu {
    RoleDynamicBase Base;
    std::vector<RoleDynamicBase> Children;
    static constexpr auto fields = std::tuple{
        rec::Embed<RoleDynamicMenu, RoleDynamicBase>{&RoleDynamicMenu::Base},
        rec::Field{"children", &RoleDynamicMenu::Children, "", "子路由"},
    };
};

}  // namespace model
