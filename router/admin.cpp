/*
 * Builds the route table of the console under /admin. Admin opens the group on the root, puts the
 * token check and the permission check in front of it, hands handler pointers to group.bind one
 * controller after another, and last runs the caller's extra bindings. The account, staff and
 * department routes sit in AdminAccounts, which adds no middleware and so can also be mounted in
 * another group that authenticates, as the accounts tests do under /t. Both functions work by
 * changing the group passed to them and keep no state of their own. Some bind calls have a set
 * place after others, which their comments name.
 */
#include "app/controller/adminController/ai.h"
#include "app/controller/adminController/article.h"
#include "app/controller/adminController/articlecat.h"
#include "app/controller/adminController/benefitcode.h"
#include "app/controller/adminController/cats.h"
#include "app/controller/adminController/config.h"
#include "app/controller/adminController/dept.h"
#include "app/controller/adminController/dict.h"
#include "app/controller/adminController/domain.h"
#include "app/controller/adminController/email.h"
#include "app/controller/adminController/goodinfo.h"
#include "app/controller/adminController/goods.h"
#include "app/controller/adminController/google.h"
#include "app/controller/adminController/lang.h"
#include "app/controller/adminController/log.h"
#include "app/controller/adminController/login.h"
#include "app/controller/adminController/mallconfig.h"
#include "app/controller/adminController/member.h"
#include "app/controller/adminController/member_grade.h"
#include "app/controller/adminController/member_group.h"
#include "app/controller/adminController/member_remark.h"
#include "app/controller/adminController/member_tag.h"
#include "app/controller/adminController/menu.h"
#include "app/controller/adminController/notice.h"
#include "app/controller/adminController/aftersales.h"
#include "app/controller/adminController/order.h"
#include "app/controller/adminController/pmethod.h"
#include "app/controller/adminController/post.h"
#include "app/controller/adminController/postfee.h"
#include "app/controller/adminController/recharge.h"
#include "app/controller/adminController/resource.h"
#include "app/controller/adminController/review.h"
#include "app/controller/adminController/role.h"
#include "app/controller/adminController/shippingpolicy.h"
#include "app/controller/adminController/shop.h"
#include "app/controller/adminController/shopview.h"
#include "app/controller/adminController/sku.h"
#include "app/controller/adminController/submember.h"
#include "app/controller/adminController/taxrate.h"
#include "app/controller/adminController/tongji.h"
#include "app/controller/adminController/trans.h"
#include "app/controller/adminController/transtask.h"
#include "app/controller/adminController/upload.h"
#include "app/controller/adminController/syngoods.h"
#include "app/controller/adminController/warehouse.h"
#include "app/middleware/middleware.h"
#include "internal/http/bind.h"
#include "router/router.h"

namespace router {

// Paths start with the prefix of the group passed in: the same handler answers at
// /admin/member/list and, in the accounts tests, at /t/member/list. No authentication is installed
// here, so the caller has to add AdminAuth to the group first; without it the handlers would have
// no signed-in account to work for.
void AdminAccounts(http::RouterGroup& group) {
    using namespace adminController;
    // The staff login is bound apart from Captcha, Sign and Logout, which Admin binds itself. It
    // is called at login/sub/sign before a token exists, so the middleware of the surrounding
    // group has to let that path through.
    group.bind(&login::SubSign);
    // Own-profile and administration handlers share this controller. Profile, UpdateProfile,
    // UpdateAvatar and UpdatePwd work on the caller's own row, while List, View and ResetPwd
    // answer 1102 to merchants and staff. That refusal does not depend on AdminURIPermissionCheck:
    // the accounts tests also get it under /t, where AdminAuth is the group's one middleware.
    group.bind(&member::Profile, &member::UpdateProfile, &member::UpdateAvatar, &member::UpdatePwd,
               &member::ResetPwd, &member::EmailUnique, &member::MobileUnique, &member::NameUnique,
               &member::View, &member::List, &member::MaxSort, &member::Info, &member::Delete);
    // A merchant is kept to its own staff: editing, viewing or resetting another merchant's
    // sub-account answers 2201. EmailUnique looks at sub-accounts alone, so an address used by a
    // merchant account still counts as unique here.
    group.bind(&submember::List, &submember::Edit, &submember::EmailUnique, &submember::MobileUnique,
               &submember::NameUnique, &submember::View, &submember::Delete, &submember::ResetPwd);
    // Departments belong to a merchant, and its staff work on the same rows. Delete takes one id
    // or a list of ids, and ListTree answers nodes that carry key, label and title.
    group.bind(&dept::NameUnique, &dept::Delete, &dept::Edit, &dept::MaxSort, &dept::View, &dept::List,
               &dept::ListTree);
}

// The context is unnamed because nothing here reads it; it keeps the signature equal to the other
// route functions in router.h.
void Admin(model::Context&, http::RouterGroup& root, const More& more) {
    // The callback captures more by reference, so it may run only while this call is active. Group
    // therefore has to call it before returning; keeping it for later would leave a dangling
    // reference, for instance to the temporary made for the default argument.
    root.Group("/admin", [&](http::RouterGroup& group) {
        // Middleware goes in before the first bind, and the token check before the permission
        // check, because the second one decides by who the caller is. Swapped, it would have no
        // account to judge.
        group.Middleware("AdminAuth", middleware::AdminAuth);
        // This check belongs to the group, so it also stands before what AdminAccounts and more
        // bind. The sign-in handlers bound below are called without a token, so both checks have
        // to let their paths pass.
        group.Middleware("AdminURIPermissionCheck", middleware::AdminURIPermissionCheck);
        // Console controllers are bound here, in binding order.
        group.bind(&adminController::login::Captcha, &adminController::login::Sign,
                   &adminController::login::Logout);
        // Roles, their menus and shops, the post menus and the dynamic routes.
        group.bind(&adminController::role::ShopList, &adminController::role::ShopAdd,
                   &adminController::role::ShopDel, &adminController::role::MemberList,
                   &adminController::role::List, &adminController::role::Dynamic,
                   &adminController::role::Edit, &adminController::role::PostEdit);
        // The member controller is spread over three bind calls: these three handlers, the account
        // handlers in AdminAccounts and the customer lists further down. Add a new handler to one
        // of them only, or its route is bound twice.
        group.bind(&adminController::member::EmailVerify, &adminController::member::Register,
                   &adminController::member::Edit);
        // Staff sub-accounts, own profile, account administration, departments.
        AdminAccounts(group);
        // Menus.
        group.bind(&adminController::menu::RoleList, &adminController::menu::SubRoleList,
                   &adminController::menu::SearchList, &adminController::menu::MaxSort,
                   &adminController::menu::NameUnique, &adminController::menu::CodeUnique,
                   &adminController::menu::Delete, &adminController::menu::Edit, &adminController::menu::View,
                   &adminController::menu::List);
        // Handlers with the same three names are bound from apiController::log under /api, where
        // no group middleware runs. Here the token and permission checks come first, so the two
        // sets must not be mixed up when one is moved.
        group.bind(&adminController::log::Clear, &adminController::log::List, &adminController::log::Export);
        // System configuration records and dictionaries.
        {
            using adminController::config, adminController::dict;
            // The using declaration above brings in just config and dict, and only up to the
            // closing brace. Code later in the function needs the adminController prefix again.
            group.bind(&config::SysGet, &config::SysSet, &config::GetValue, &config::NameUnique,
                       &config::Delete, &config::Edit, &config::MaxSort, &config::View, &config::List);
            // A prefix separates two sets that largely repeat the same operations. MaxSort exists
            // for Data only, Export and RefreshCache for Type only, and Attribute belongs to
            // neither set.
            group.bind(&dict::DataUnique, &dict::DataMaxSort, &dict::DataDelete, &dict::DataEdit,
                       &dict::DataView, &dict::DataList, &dict::Attribute, &dict::TypeExport,
                       &dict::TypeRefreshCache, &dict::TypeDelete, &dict::TypeEdit, &dict::TypeUnique,
                       &dict::TypeView, &dict::TypeList);
        }
        // After dict: posts.
        group.bind(&adminController::post::Delete, &adminController::post::Edit,
                   &adminController::post::MaxSort, &adminController::post::NameUnique,
                   &adminController::post::CodeUnique, &adminController::post::View,
                   &adminController::post::List);
        // Has to stay above the resource controller, whose comment names notice as one of its
        // predecessors. Moving this call below it would change the binding order.
        group.bind(&adminController::notice::List, &adminController::notice::View,
                   &adminController::notice::Edit, &adminController::notice::Delete,
                   &adminController::notice::NameUnique, &adminController::notice::MaxSort);
        // After dept, config and notice:
        group.bind(&adminController::resource::GroupAdd, &adminController::resource::GroupAddResource,
                   &adminController::resource::GroupBatchAddResource, &adminController::resource::GroupList,
                   &adminController::resource::GroupResourceList, &adminController::resource::List);
        {
            // Customer relations: customers and blacklists, tags, remarks, groups and memberships.
            using namespace adminController;
            // This is the part of the member controller that deals with customers. The blacklist
            // handlers come in two sets, with and without Shop in the name, so BlacklistAdd and
            // ShopBlacklistAdd are different routes. The short names resolve through the using
            // directive above, which ends with this block.
            group.bind(&member::ShopMemberList, &member::Blacklist, &member::BlacklistAdd,
                       &member::BlacklistRemove, &member::ShopBlacklistAdd, &member::ShopBlacklistRemove,
                       &member::ShopBlacklist, &member::IsShopBlacklist, &member::BindToShop,
                       &member::UnbindFromShop, &member::ByTag, &member::ByGroup, &member::ByLevel,
                       &member::MemberList);
            // Several names differ by a suffix only, such as BoundListTag and BoundListTagMember.
            // Writing one twice still names an existing handler, so the compiler need not notice
            // that the other route has gone; compare the list with the header after a change.
            group.bind(&memberTag::Add, &memberTag::Delete, &memberTag::List, &memberTag::Bind,
                       &memberTag::BoundList, &memberTag::BoundMemberList, &memberTag::Unbound,
                       &memberTag::ListShop, &memberTag::BoundListTag, &memberTag::UnboundListTag,
                       &memberTag::BoundListTagMember, &memberTag::UpdateName);
            // The short name is found through this block's directive, which opens adminController
            // alone. Moved below the closing brace, the call would need the full prefix.
            group.bind(&benefitcode::Add, &benefitcode::List, &benefitcode::Statistics, &benefitcode::CountryList,
                       &benefitcode::ZendCountryList);
            // Class names in this block follow no single pattern: memberTag has no suffix, this
            // one ends in Controller, and the relation controller below starts with a capital. C++
            // names are case-sensitive, so take them from the headers.
            group.bind(&memberRemarkController::Add, &memberRemarkController::List,
                       &memberRemarkController::MemberList);
            // Deals with the groups themselves; memberships are bound separately, right after.
            // ListByIds and ListByShop are handlers of their own, not filters of List.
            group.bind(&memberGroupController::Add, &memberGroupController::Delete,
                       &memberGroupController::Update, &memberGroupController::List,
                       &memberGroupController::ListByIds, &memberGroupController::ListByShop);
            // GetListByGroupId and GetListByGroupIdNotBind are a pair of separate routes, so a
            // change to the group id they expect has to be made in both.
            group.bind(&MemberGroupRelationController::Add, &MemberGroupRelationController::Delete,
                       &MemberGroupRelationController::Update, &MemberGroupRelationController::GetByIds,
                       &MemberGroupRelationController::GetList,
                       &MemberGroupRelationController::GetListByGroupId,
                       &MemberGroupRelationController::GetListByGroupIdNotBind);
        }
        {
            // Customer grades and their bindings.
            using adminController::memberGradeController;
            // One controller carries both grades and bindings: Add, Update and Delete stand beside
            // Bind, UpdateBind and Unbind. The using declaration above works because
            // memberGradeController is a type; C++ does not allow one that names a namespace.
            group.bind(&memberGradeController::Add, &memberGradeController::Delete,
                       &memberGradeController::Update, &memberGradeController::List,
                       &memberGradeController::Bind, &memberGradeController::Unbind,
                       &memberGradeController::UpdateBind, &memberGradeController::BindListByMember,
                       &memberGradeController::BindListByGrade, &memberGradeController::ListByShop,
                       &memberGradeController::CheckBind, &memberGradeController::MemberList,
                       &memberGradeController::UnboundMembers, &memberGradeController::MembersWithBind);
        }
        // Reviews of the caller's shop.
        group.bind(&adminController::review::List);
        // Orders of the caller's shop.
        group.bind(&adminController::order::List, &adminController::order::Ship,
                   &adminController::order::PushLog, &adminController::order::Push,
                   &adminController::order::Insure, &adminController::order::Items,
                   &adminController::order::WaybillList, &adminController::order::AfterSalesApply,
                   &adminController::order::Export, &adminController::order::ExportFile,
                   &adminController::order::Import);
        // After-sales of the caller's shop: list, open or close, refund.
        group.bind(&adminController::afterSales::List, &adminController::afterSales::Switch,
                   &adminController::afterSales::Refund);
        // Shop domains and shop views.
        group.bind(&adminController::domain::Add, &adminController::domain::List,
                   &adminController::domain::Get, &adminController::domain::GetMain,
                   &adminController::domain::Delete);
        // Automatic translation is turned on and off through two handlers, each with its own
        // route, unlike afterSales::Switch above, where one handler covers opening and closing.
        group.bind(&adminController::shopView::Add, &adminController::shopView::Info,
                   &adminController::shopView::List, &adminController::shopView::OpenAutoTrans,
                   &adminController::shopView::CloseAutoTrans);
        // Shop categories of goods.
        group.bind(&adminController::cat::Add, &adminController::cat::List, &adminController::cat::Info,
                   &adminController::cat::Delete, &adminController::cat::ParentList,
                   &adminController::cat::SubAdd);
        // Goods, their view copies and customs filing.
        group.bind(&adminController::good::Add, &adminController::good::List, &adminController::good::Info,
                   &adminController::good::Delete, &adminController::good::SubAdd,
                   &adminController::good::OnShelves, &adminController::good::FilingAdd,
                   &adminController::good::SkuSearch, &adminController::good::HsCodeSearch,
                   &adminController::good::CustomsItemSearch);
        // Standard categories, their parameters and goods' parameter values.
        group.bind(&adminController::standardCat::List, &adminController::goodInfo::Add,
                   &adminController::goodInfo::List, &adminController::goodInfo::DeleteOne,
                   &adminController::goodInfo::ValueDeleteOne);
        // Attachments.
        group.bind(&adminController::upload::File, &adminController::upload::List,
                   &adminController::upload::Delete);
        // Properties, values and SKUs of a goods; the SKU tax table.
        group.bind(&adminController::sku::PropsAdd, &adminController::sku::PropsList,
                   &adminController::sku::ValueAdd, &adminController::sku::PropDelete,
                   &adminController::sku::ValueDelete, &adminController::sku::PropsSubAdd,
                   &adminController::sku::ValueSubAdd, &adminController::sku::Add,
                   &adminController::sku::Delete, &adminController::sku::SubAdd, &adminController::sku::List,
                   &adminController::sku::StockGet, &adminController::sku::StockUpdate);
        // The tax table has a controller of its own, so its routes do not belong to sku, although
        // the comment above covers both bind calls.
        group.bind(&adminController::taxRate::Create, &adminController::taxRate::Read,
                   &adminController::taxRate::RateList, &adminController::taxRate::GetRate,
                   &adminController::taxRate::Update, &adminController::taxRate::Delete);
        // Articles.
        group.bind(&adminController::article::Add, &adminController::article::SubAdd,
                   &adminController::article::Get, &adminController::article::List,
                   &adminController::article::Delete);
        // The storefront group in router/mall.cpp binds just a List for article categories; adding
        // and changing them goes through this group.
        group.bind(&adminController::articleCat::Add, &adminController::articleCat::List,
                   &adminController::articleCat::Info, &adminController::articleCat::SubAdd);
        // Shops: the caller's list, creation and renaming, sub-account bindings, settings.
        group.bind(&adminController::shop::List, &adminController::shop::UpdateBind,
                   &adminController::shop::GetBindShop, &adminController::shop::GetInfo,
                   &adminController::shop::Info, &adminController::shop::ChangeShop,
                   &adminController::shop::Add, &adminController::shop::Funds);
        // Currencies and exchange rates; the recharge page.
        group.bind(&adminController::cPMethod::CurrencyGet, &adminController::cPMethod::CurrencyRatesSet);
        // A bind call takes any number of handler pointers, from the single one here up to the
        // fourteen of dict, so a controller with one handler needs no special form.
        group.bind(&adminController::cRecharge::Index);
        // Search console: the Google authorisation callback and the site tools.
        group.bind(&adminController::sitemapGoogle::OauthCallback, &adminController::sitemapGoogle::List,
                   &adminController::sitemapGoogle::Add, &adminController::sitemapGoogle::Submit,
                   &adminController::sitemapGoogle::UrlIndex, &adminController::sitemapGoogle::Search);
        // Shop configuration records and plain shop settings.
        group.bind(&adminController::mallConfig::List, &adminController::mallConfig::Save,
                   &adminController::mallconfigs::Save, &adminController::mallconfigs::Get);
        // Warehouses and their stock.
        group.bind(&adminController::cWareHouse::Create, &adminController::cWareHouse::Update,
                   &adminController::cWareHouse::Read, &adminController::cWareHouse::Delete);
        // Stock has Paging where the warehouse controller has Delete, so no Delete is bound for
        // stock rows.
        group.bind(&adminController::cWareHouseStock::Create, &adminController::cWareHouseStock::Update,
                   &adminController::cWareHouseStock::Read, &adminController::cWareHouseStock::Paging);
        // Priority shipping: the weights of the shop's warehouses.
        group.bind(&adminController::cShippingPolicy::PriorityCreate,
                   &adminController::cShippingPolicy::PriorityUpdate);
        // Freight templates and carry modes.
        group.bind(&adminController::postfee::List, &adminController::postfee::Add,
                   &adminController::postfee::ModeAdd, &adminController::postfee::ModeList);
        // Start-page figures.
        group.bind(&adminController::tongji::RealTimeData, &adminController::tongji::GoodsNum,
                   &adminController::tongji::OrderData, &adminController::tongji::OrderMoney,
                   &adminController::tongji::GoodsSales, &adminController::tongji::UserBuy);
        // Shop mail.
        group.bind(&adminController::cEmail::Setting, &adminController::cEmail::Bind,
                   &adminController::cEmail::Send, &adminController::cEmail::List,
                   &adminController::cEmail::Pull);
        // After the catalogue, shop, order, storefront, warehouse, statistics and mail controllers:
        group.bind(&adminController::lang::Get);
        // AI translation.
        group.bind(&adminController::cAi::Trans);
        // Translation jobs.
        group.bind(&adminController::transTask::AddGoodsTrans, &adminController::transTask::AddShopTransTask);
        // UI phrases met without a translation.
        group.bind(&adminController::trans::TransAdd);
        // Product import: connection settings and the import start.
        group.bind(&adminController::synGoods::Save, &adminController::synGoods::List,
                   &adminController::synGoods::Del, &adminController::synGoods::Trigger);
        // An empty std::function throws std::bad_function_call when called, and more is empty
        // unless the caller passes one, hence the test. It runs last and gets this same group, so
        // both middleware checks stand before its routes too.
        if (more) more(group);
    });
}

}  // namespace router
