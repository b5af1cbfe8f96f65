#include "app/controller/adminController/lang.h"
#include "app/controller/adminController/log.h"
#include "app/controller/adminController/login.h"
#include "app/controller/adminController/member.h"
#include "app/controller/adminController/resource.h"
#include "app/controller/adminController/member_group.h"
#include "app/controller/adminController/member_remark.h"
#include "app/controller/adminController/member_tag.h"
#include "app/middleware/middleware.h"
#include "internal/http/bind.h"
#include "router/router.h"

namespace router {

void Admin(model::Context&, http::RouterGroup& root, const More& more) {
    root.Group("/admin", [&](http::RouterGroup& group) {
        group.Middleware("AdminAuth", middleware::AdminAuth);
        group.Middleware("AdminURIPermissionCheck", middleware::AdminURIPermissionCheck);
        // Console controllers are bound here, in binding order.
        group.bind(&adminController::login::Captcha, &adminController::login::Sign,
                   &adminController::login::Logout);
        // After login and role:
        group.bind(&adminController::member::EmailVerify, &adminController::member::Register,
                   &adminController::member::Edit);
        // After menu:
        group.bind(&adminController::log::Clear, &adminController::log::List, &adminController::log::Export);
        // After dict, post, dept, config and notice:
        group.bind(&adminController::resource::GroupAdd, &adminController::resource::GroupAddResource,
                   &adminController::resource::GroupBatchAddResource, &adminController::resource::GroupList,
                   &adminController::resource::GroupResourceList, &adminController::resource::List);
        {
            // Customer relations: tags, remarks, groups and memberships.
            using namespace adminController;
            group.bind(&memberTag::Add, &memberTag::Delete, &memberTag::List, &memberTag::Bind,
                       &memberTag::BoundList, &memberTag::BoundMemberList, &memberTag::Unbound,
                       &memberTag::ListShop, &memberTag::BoundListTag, &memberTag::UnboundListTag,
                       &memberTag::BoundListTagMember, &memberTag::UpdateName);
            group.bind(&memberRemarkController::Add, &memberRemarkController::List,
                       &memberRemarkController::MemberList);
            group.bind(&memberGroupController::Add, &memberGroupController::Delete, &memberGroupController::Update,
                       &memberGroupController::List, &memberGroupController::ListByIds,
                       &memberGroupController::ListByShop);
            group.bind(&MemberGroupRelationController::Add, &MemberGroupRelationController::Delete,
                       &MemberGroupRelationController::Update, &MemberGroupRelationController::GetByIds,
                       &MemberGroupRelationController::GetList, &MemberGroupRelationController::GetListByGroupId,
                       &MemberGroupRelationController::GetListByGroupIdNotBind);
        }
        // After the catalogue, shop, order, storefront, warehouse, statistics and mail controllers:
        group.bind(&adminController::lang::Get);
        if (more) more(group);
    });
}

}  // namespace router
