// sMenu, sRolemenu, sPostmenu: the permission lookups over the link tables.
#pragma once

#include "app/service/admin/menu.h"

namespace logic::admin {

class sMenu : public service::admin::IMenu {
public:
    entity::AdminMemberPost GetPostBySubMemberId(model::Context& ctx, int64_t subMemberId) override;
    std::vector<entity::AdminPostMenu> GetPostMenuByPostId(model::Context& ctx, int64_t postId) override;
    std::vector<entity::AdminMenuPerms> GetByMenuId(model::Context& ctx, int64_t menuId) override;
    std::vector<entity::SysResourceGroupApis> GetByGroupId(model::Context& ctx, int64_t resGroupId) override;
    std::vector<entity::SysResources> GetByResourceId(model::Context& ctx, int64_t resourceId) override;
    std::map<int64_t, std::vector<int64_t>> GetMenuPermsWithGroupBy(model::Context& ctx) override;
    std::optional<std::vector<std::string>> AllowedPaths(model::Context& ctx, int64_t roleId,
                                                         int64_t subMemberId, int64_t pmemberId) override;
};

class sRolemenu : public service::admin::IRolemenu {
public:
    std::vector<entity::AdminRoleMenu> GetByRoleId(model::Context& ctx, int64_t roleId) override;
    std::optional<entity::AdminRoleMenu> Get(model::Context& ctx, int64_t roleId, int64_t menuId) override;
};

class sPostmenu : public service::admin::IPostmenu {
public:
    std::optional<entity::AdminPostMenu> Get(model::Context& ctx, const std::vector<int64_t>& postIds,
                                             int64_t menuId) override;
};

}  // namespace logic::admin
