#include "internal/inject.h"

#include <memory>

#include "app/logic/admin/config/config.h"
#include "app/logic/admin/member/member.h"
#include "app/logic/admin/shop/shop.h"
#include "app/logic/mall/member/member.h"
#include "app/service/admin/config.h"
#include "app/service/admin/member.h"
#include "app/service/admin/shop.h"
#include "app/service/mall/member.h"
#include "internal/cron/cron.h"
#include "internal/provider/provider.h"

namespace internal {

void RegisterServices() {
    service::admin::RegisterConfig(std::make_shared<logic::admin::sConfig>());
    service::admin::RegisterShop(std::make_shared<logic::admin::sShop>());
    service::admin::RegisterMember(std::make_shared<logic::admin::sMember>());
    service::mall::RegisterMallMember(std::make_shared<logic::mall::sMallMember>());
}

void Inject() {
    provider::Inject();
    cron::Start();
}

}  // namespace internal
