// Requests of the console's customer groups and memberships. Fields are matched by name ignoring
// case and "_", "-", "." and blanks ("group_name" fills GroupName); ShopId is required but the
// caller's shop is used.
#pragma once

#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "app/form/common.h"
#include "utility/record/record.h"

namespace adminForm {

// The values of a group, on add and update.
struct MemberGroupValues {
    std::string GroupName;
    std::string GroupType;
    std::string GroupCondition;
    // The client still has to send this although its value is not trusted for choosing the shop:
    // if the caller belongs to shop 5 and the body says 9, the group is handled under shop 5.
    // Dropping the key from a body trips the required rule instead of falling back to the caller's
    // shop.
    int64_t ShopId = 0;
    // Stays below the members: the initialiser of a static member can name only members declared
    // before it. In a rule, the text after "#" is the message for the user, so rewording it
    // changes what the console shows.
    static constexpr auto fields = std::tuple{
        rec::Field{"GroupName", &MemberGroupValues::GroupName, "required#请输入会员组名称", "会员组名称"},
        rec::Field{"GroupType", &MemberGroupValues::GroupType, "required#请选择会员组类型", "会员组类型"},
        rec::Field{"GroupCondition", &MemberGroupValues::GroupCondition, "required#请选择会员组条件", "会员组条件"},
        rec::Field{"ShopId", &MemberGroupValues::ShopId, "required#请选择店铺", "店铺ID"},
    };
};

// Wraps the shared values with a route and adds no field of its own. Embed takes no key, so the
// body is flat, with GroupName beside ShopId and no "Values" object around them.
struct MemberGroupAddReq {
    static constexpr rec::Route route{"/member_group/add", "POST", "member_group", "添加会员组"};
    MemberGroupValues Values;
    static constexpr auto fields = std::tuple{rec::Embed{&MemberGroupAddReq::Values}};
};

// Carries the group's id and no shop, unlike add and update, so the shop to act in cannot be read
// from this request.
struct MemberGroupDeleteReq {
    static constexpr rec::Route route{"/member_group/delete", "POST", "member_group", "删除会员组"};
    int64_t Id = 0;
    static constexpr auto fields =
        std::tuple{rec::Field{"Id", &MemberGroupDeleteReq::Id, "required#请选择要删除的会员组", "会员组ID"}};
};

// The id says which group to change and the values are the same struct as on add. All four values
// are required here too, so an update sends the whole group and cannot carry just the changed
// field.
struct MemberGroupUpdateReq {
    static constexpr rec::Route route{"/member_group/update", "POST", "member_group", "更新会员组"};
    int64_t Id = 0;
    MemberGroupValues Values;
    static constexpr auto fields = std::tuple{
        rec::Field{"Id", &MemberGroupUpdateReq::Id, "required#请选择要更新的会员组", "会员组ID"},
        rec::Embed{&MemberGroupUpdateReq::Values},
    };
};

struct MemberGroupListReq {
    static constexpr rec::Route route{"/member_group/list", "POST", "member_group", "会员组列表"};
    form::PageReq Page;
    int64_t ShopId = 0;
    static constexpr auto fields = std::tuple{
        rec::Embed{&MemberGroupListReq::Page},
        rec::Field{"ShopId", &MemberGroupListReq::ShopId, "required#请选择店铺", "店铺ID"},
    };
};

// Ids has an empty rule, where the relation lookup by ids further down has a required one. A body
// without ids therefore passes the field rules here and arrives as an empty vector, which the code
// behind the route has to handle.
struct MemberGroupListByIdsReq {
    static constexpr rec::Route route{"/member_group/get_list_by_ids", "POST", "member_group", "按ID获取会员组"};
    std::vector<int64_t> Ids;
    static constexpr auto fields = std::tuple{rec::Field{"Ids", &MemberGroupListByIdsReq::Ids, "", "会员组ID列表"}};
};

struct MemberGroupListByShopReq {
    static constexpr rec::Route route{"/member_group/get_list_by_shop_id", "POST", "member_group",
                                      "店铺的会员组"};
    int64_t ShopId = 0;
    static constexpr auto fields =
        std::tuple{rec::Field{"ShopId", &MemberGroupListByShopReq::ShopId, "required#请选择店铺", "店铺ID"}};
};

// A member and a group.
struct MemberGroupPair {
    int64_t GroupId = 0;
    int64_t MemberId = 0;
    static constexpr auto fields = std::tuple{
        rec::Field{"GroupId", &MemberGroupPair::GroupId, "required#请选择会员组", "会员组ID"},
        rec::Field{"MemberId", &MemberGroupPair::MemberId, "required#请选择会员", "会员ID"},
    };
};

struct MemberGroupRelationAddReq {
    // Relation routes have their own path prefix but keep "member_group" as the third route
    // argument, the same as the group routes above.
    static constexpr rec::Route route{"/member_group_relation/add", "POST", "member_group", "会员加入会员组"};
    MemberGroupPair Pair;
    static constexpr auto fields = std::tuple{rec::Embed{&MemberGroupRelationAddReq::Pair}};
};

// Identifies the membership by its group and member, not by the id of a relation row as the update
// does.
struct MemberGroupRelationDeleteReq {
    static constexpr rec::Route route{"/member_group_relation/delete", "POST", "member_group", "会员移出会员组"};
    MemberGroupPair Pair;
    static constexpr auto fields = std::tuple{rec::Embed{&MemberGroupRelationDeleteReq::Pair}};
};

struct MemberGroupRelationUpdateReq {
    static constexpr rec::Route route{"/member_group_relation/update", "POST", "member_group", "修改会员组关系"};
    // The id of the relation row, not of a group or a member. The pair holds the row's values, and
    // since both halves are required, moving a member to another group means sending the unchanged
    // MemberId as well.
    int64_t Id = 0;
    MemberGroupPair Pair;
    static constexpr auto fields = std::tuple{
        rec::Field{"Id", &MemberGroupRelationUpdateReq::Id, "required#请选择会员组关系", "会员组关系ID"},
        rec::Embed{&MemberGroupRelationUpdateReq::Pair},
    };
};

struct MemberGroupRelationByIdsReq {
    static constexpr rec::Route route{"/member_group_relation/get_by_ids", "POST", "member_group",
                                      "按ID获取会员组关系"};
    std::vector<int64_t> Ids;
    static constexpr auto fields = std::tuple{
        rec::Field{"Ids", &MemberGroupRelationByIdsReq::Ids, "required#请选择会员组关系", "会员组关系ID列表"}};
};

struct MemberGroupRelationListReq {
    static constexpr rec::Route route{"/member_group_relation/get_list", "POST", "member_group", "会员组关系列表"};
    form::PageReq Page;
    static constexpr auto fields = std::tuple{rec::Embed{&MemberGroupRelationListReq::Page}};
};

// A group of the shop.
struct MemberGroupOfShop {
    int64_t GroupId = 0;
    int64_t ShopId = 0;
    static constexpr auto fields = std::tuple{
        rec::Field{"GroupId", &MemberGroupOfShop::GroupId, "required#请选择会员组", "会员组ID"},
        rec::Field{"ShopId", &MemberGroupOfShop::ShopId, "required#请选择店铺", "店铺ID"},
    };
};

struct MemberGroupRelationByGroupReq {
    static constexpr rec::Route route{"/member_group_relation/get_list_by_group_id", "POST", "member_group",
                                      "会员组的会员"};
    MemberGroupOfShop Group;
    static constexpr auto fields = std::tuple{rec::Embed{&MemberGroupRelationByGroupReq::Group}};
};

// Needs the shop as well as the group, because customers outside a group can be found only by
// starting from the shop's customers. No paging fields are taken.
struct MemberGroupRelationNotBindReq {
    static constexpr rec::Route route{"/member_group_relation/get_list_by_group_id_not_bind", "POST",
                                      "member_group", "不在会员组的店铺会员"};
    MemberGroupOfShop Group;
    static constexpr auto fields = std::tuple{rec::Embed{&MemberGroupRelationNotBindReq::Group}};
};

}  // namespace adminForm
