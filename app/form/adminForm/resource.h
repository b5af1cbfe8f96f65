// Requests and replies of the console's API resources and resource groups.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/form/common.h"
#include "app/model/entity/sys_resource_groups.h"
#include "app/model/entity/sys_resources.h"
#include "utility/record/record.h"

namespace adminForm {

// Describes API resources and the groups that collect them: creating or changing a group, putting
// resources into it singly or as a list, and listing groups, resources and one group's contents. A
// group has to exist before resources can be attached, because the attaching calls refer to it by
// res_group_id. The paged replies name their rows "List" with a capital L, unlike the "list" of
// the posts and freight replies, and JSON keys are case-sensitive.
struct ResourceGroupAddReq {
    static constexpr rec::Route route{"/resource/group_add", "POST", "resource", "添加或修改资源组"};
    // 0 creates a group, and that is also the initial value, so an edit has to send the id.
    int64_t ResGroupId = 0;
    std::string Title;
    std::string Des;
    int32_t Cat = 0;
    static constexpr auto fields = std::tuple{
        rec::Field{"res_group_id", &ResourceGroupAddReq::ResGroupId, "", "资源组ID，0为新建"},
        rec::Field{"title", &ResourceGroupAddReq::Title, "required", "资源组名称"},
        rec::Field{"des", &ResourceGroupAddReq::Des, "", "描述"},
        rec::Field{"cat", &ResourceGroupAddReq::Cat, "", "分类"},
    };
};

// Links one resource to one group by their ids. Neither id has a rule in `fields`, so an id left
// out reaches the handler as 0.
struct ResourceGroupAddResourceReq {
    static constexpr rec::Route route{"/resource/group_add_resource", "POST", "resource", "资源组添加资源"};
    int64_t ResGroupId = 0;
    int64_t ResourceId = 0;
    static constexpr auto fields = std::tuple{
        rec::Field{"res_group_id", &ResourceGroupAddResourceReq::ResGroupId, "", "资源组ID"},
        rec::Field{"resource_id", &ResourceGroupAddResourceReq::ResourceId, "", "资源ID"},
    };
};

// Takes a list where ResourceGroupAddResourceReq takes one id. The route text also differs: this
// call sets the group's resources, the single one adds to them.
struct ResourceGroupBatchAddResourceReq {
    static constexpr rec::Route route{"/resource/group_batch_add_resource", "POST", "resource",
                                      "设置资源组的资源"};
    int64_t ResGroupId = 0;
    std::vector<int64_t> ResourceIds;
    static constexpr auto fields = std::tuple{
        rec::Field{"res_group_id", &ResourceGroupBatchAddResourceReq::ResGroupId, "", "资源组ID"},
        rec::Field{"resource_ids", &ResourceGroupBatchAddResourceReq::ResourceIds, "", "资源ID列表"},
    };
};

// Sent by POST although it reads, so the page values and search text are declared as ordinary
// fields like those of the editing calls.
struct ResourceGroupListReq {
    static constexpr rec::Route route{"/resource/group_list", "POST", "resource", "资源组列表"};
    std::string W;
    form::PageReq Page;
    static constexpr auto fields = std::tuple{
        rec::Field{"w", &ResourceGroupListReq::W, "", "关键词"},
        rec::Embed{&ResourceGroupListReq::Page},
    };
};

struct ResourceGroupListRes {
    form::PageRes Page;
    std::vector<entity::SysResourceGroups> List;
    // Page figures are embedded beside "List", so clients read them at the top level of the reply.
    static constexpr auto fields = std::tuple{
        rec::Embed{&ResourceGroupListRes::Page},
        rec::Field{"List", &ResourceGroupListRes::List, "", "资源组"},
    };
};

// Takes no page values, and its reply type has no page figures either: the group's resources come
// as one list. That reply can be null, which a client must test before looping.
struct ResourceGroupResourceListReq {
    static constexpr rec::Route route{"/resource/group_resource_list", "POST", "resource",
                                      "资源组的资源列表"};
    int64_t ResGroupId = 0;
    static constexpr auto fields = std::tuple{
        rec::Field{"res_group_id", &ResourceGroupResourceListReq::ResGroupId, "", "资源组ID"},
    };
};

// Absent (null) when the group holds no resource.
using ResourceGroupResourceListRes = std::optional<std::vector<entity::SysResources>>;

// Has the same fields as ResourceGroupListReq but its own route, so a filter added to one does not
// appear in the other.
struct ResourceListReq {
    static constexpr rec::Route route{"/resource/list", "POST", "resource", "资源列表"};
    std::string W;
    form::PageReq Page;
    static constexpr auto fields = std::tuple{
        rec::Field{"w", &ResourceListReq::W, "", "关键词"},
        rec::Embed{&ResourceListReq::Page},
    };
};

struct ResourceListRes {
    form::PageRes Page;
    // The same entity type as in ResourceGroupResourceListRes, so a resource has the same keys in
    // both replies.
    std::vector<entity::SysResources> List;
    static constexpr auto fields = std::tuple{
        rec::Embed{&ResourceListRes::Page},
        rec::Field{"List", &ResourceListRes::List, "", "资源"},
    };
};

}  // namespace adminForm
