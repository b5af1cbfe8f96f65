#include "internal/inject.h"

#include <memory>

#include "app/logic/admin/config/config.h"
#include "app/logic/admin/member/member.h"
#include "app/logic/admin/menu/menu.h"
#include "app/logic/admin/resource/resource.h"
#include "app/logic/admin/shop/shop.h"
#include "app/logic/mall/member/member.h"
#include "app/logic/sys/resources/resources.h"
#include "app/service/admin/config.h"
#include "app/service/admin/member.h"
#include "app/service/admin/menu.h"
#include "app/service/admin/resource.h"
#include "app/service/admin/shop.h"
#include "app/service/mall/member.h"
#include "app/service/sys/resources.h"
#include "internal/cron/cron.h"
#include "internal/provider/provider.h"

namespace internal {

void RegisterServices() {
    service::admin::RegisterConfig(std::make_shared<logic::admin::sConfig>());
    service::admin::RegisterShop(std::make_shared<logic::admin::sShop>());
    service::admin::RegisterMember(std::make_shared<logic::admin::sMember>());
    service::mall::RegisterMallMember(std::make_shared<logic::mall::sMallMember>());
    // Permission lookups and API resources.
    service::admin::RegisterMenu(std::make_shared<logic::admin::sMenu>());
    service::admin::RegisterRolemenu(std::make_shared<logic::admin::sRolemenu>());
    service::admin::RegisterPostmenu(std::make_shared<logic::admin::sPostmenu>());
    service::admin::RegisterResource(std::make_shared<logic::admin::sResource>());
    service::sys::RegisterResources(std::make_shared<logic::sys::sResources>());
}

void Inject() {
    provider::Inject();
    cron::Start();
}

}  // namespace internal
