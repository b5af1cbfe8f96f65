// Requests and replies of the console's roles, their menus and shops, and the dynamic routes.
#pragma once

#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "app/form/common.h"
#include "app/form/input/role.h"
#include "app/model/entity/admin_role.h"
#include "app/model/entity/admin_role_shop.h"
#include "app/model/menu.h"
#include "utility/record/record.h"

namespace adminForm {

// Ties a role to three things: the shops it covers, the merchant accounts that hold it and the
// menus it opens. Shops are added and removed one pair at a time, while menus are set as a whole
// list, for a role or for a post. The two list calls share RoleListFilter, which keeps older or
// wider query strings acceptable without affecting the result. The dynamic routes call takes no
// input.
struct RoleShopListReq {
    static constexpr rec::Route route{"/role/shop/list", "POST", "role", "角色的店铺"};
    int64_t RoleId = 0;
    static constexpr auto fields = std::tuple{rec::Field{"role_id", &RoleShopListReq::RoleId, "required|integer", "角色ID"}};
};

// Carries no page figures: the role's shops come back as one list, under "List" with a capital L,
// while the role and member lists below use "list".
struct RoleShopListRes {
    std::vector<entity::AdminRoleShop> List;
    static constexpr auto fields = std::tuple{rec::Field{"List", &RoleShopListRes::List, "", "角色店铺"}};
};

// Adds a single role and shop pair. Both ids are required integers, so covering three shops takes
// three calls.
struct RoleShopAddReq {
    static constexpr rec::Route route{"/role/shop/add", "POST", "role", "角色添加店铺"};
    int64_t RoleId = 0;
    int64_t ShopId = 0;
    static constexpr auto fields = std::tuple{
        rec::Field{"role_id", &RoleShopAddReq::RoleId, "required|integer", "角色ID"},
        rec::Field{"shop_id", &RoleShopAddReq::ShopId, "required|integer", "店铺ID"},
    };
};

// Identifies the link by the same pair that RoleShopAddReq sent, so a client needs no id of the
// link row itself.
struct RoleShopDelReq {
    static constexpr rec::Route route{"/role/shop/del", "POST", "role", "角色移除店铺"};
    int64_t RoleId = 0;
    int64_t ShopId = 0;
    static constexpr auto fields = std::tuple{
        rec::Field{"role_id", &RoleShopDelReq::RoleId, "required|integer", "角色ID"},
        rec::Field{"shop_id", &RoleShopDelReq::ShopId, "required|integer", "店铺ID"},
    };
};

// Filters the role lists accept and do not use.
struct RoleListFilter {
    // Both members are shared structs merged by Embed, so their keys stand level with "dept_id"
    // and the rest, and level again with those of the request that embeds this filter.
    form::RangeDateReq Range;
    form::StatusReq Status;
    int64_t DeptId = 0;
    std::string Mobile;
    std::string Username;
    std::string Realname;
    std::string Name;
    std::string Code;
    static constexpr auto fields = std::tuple{
        rec::Embed{&RoleListFilter::Range},
        rec::Embed{&RoleListFilter::Status},
        rec::Field{"dept_id", &RoleListFilter::DeptId, "", "部门ID（未使用）"},
        rec::Field{"mobile", &RoleListFilter::Mobile, "", "手机号（未使用）"},
        rec::Field{"username", &RoleListFilter::Username, "", "账号（未使用）"},
        rec::Field{"realname", &RoleListFilter::Realname, "", "真实姓名（未使用）"},
        rec::Field{"name", &RoleListFilter::Name, "", "名称（未使用）"},
        rec::Field{"code", &RoleListFilter::Code, "", "编码（未使用）"},
    };
};

// The role id is what narrows this list; the embedded filter does not. Sending a mobile or
// username gives the same accounts as leaving it out.
struct RoleMemberListReq {
    static constexpr rec::Route route{"/role/member_list", "GET", "role", "角色的商户账号"};
    form::PageReq Page;
    int64_t Role = 0;
    RoleListFilter Filter;
    static constexpr auto fields = std::tuple{
        rec::Embed{&RoleMemberListReq::Page},
        rec::Field{"role", &RoleMemberListReq::Role, "", "角色ID"},
        rec::Embed{&RoleMemberListReq::Filter},
    };
};

// Rows are the joined list model from the input forms, not a table entity as in RoleListRes.
struct RoleMemberListRes {
    std::vector<input::RoleMemberListModel> List;
    form::PageRes Page;
    static constexpr auto fields = std::tuple{
        rec::Field{"list", &RoleMemberListRes::List, "", "商户账号"},
        rec::Embed{&RoleMemberListRes::Page},
    };
};

// With the filter unused, the page values are what shape this reply.
struct RoleListReq {
    static constexpr rec::Route route{"/role/list", "GET", "role", "角色列表"};
    form::PageReq Page;
    RoleListFilter Filter;
    static constexpr auto fields = std::tuple{
        rec::Embed{&RoleListReq::Page},
        rec::Embed{&RoleListReq::Filter},
    };
};

struct RoleListRes {
    std::vector<entity::AdminRole> List;
    form::PageRes Page;
    static constexpr auto fields = std::tuple{
        rec::Field{"list", &RoleListRes::List, "", "角色"},
        rec::Embed{&RoleListRes::Page},
    };
};

// An empty tuple still has to be declared, so that a request without input has the same `route`
// and `fields` members as the others.
struct RoleDynamicReq {
    static constexpr rec::Route route{"/role/dynamic", "GET", "role", "动态路由"};
    static constexpr auto fields = std::tuple{};
};

struct RoleEditReq {
    static constexpr rec::Route route{"/role/edit", "POST", "role", "设置角色菜单"};
    int64_t Id = 0;
    // The full set of menus, not a change to it: to add menu 4 to a role holding 1 and 2, send
    // [1,2,4]. An empty list clears the role's menus, and no rule demands the key, so leaving it
    // out gives the same empty vector.
    std::vector<int64_t> MenuIds;
    static constexpr auto fields = std::tuple{
        rec::Field{"id", &RoleEditReq::Id, "", "角色ID"},
        rec::Field{"menuIds", &RoleEditReq::MenuIds, "", "菜单ID列表（空列表清空）"},
    };
};

// The counterpart of RoleEditReq for a post, with the same whole-list meaning. Its key is
// "post_id" where the role's is "id", so the two bodies are not interchangeable.
struct RolePostEditReq {
    static constexpr rec::Route route{"/role/post_edit", "POST", "role", "设置岗位菜单"};
    int64_t PostId = 0;
    std::vector<int64_t> MenuIds;
    static constexpr auto fields = std::tuple{
        rec::Field{"post_id", &RolePostEditReq::PostId, "", "岗位ID"},
        rec::Field{"menuIds", &RolePostEditReq::MenuIds, "", "菜单ID列表（空列表清空）"},
    };
};

}  // namespace adminForm
