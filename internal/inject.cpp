#include "internal/inject.h"

#include <memory>

#include "app/factory/queue/rocketmq.h"
#include "app/logic/admin/config/config.h"
#include "app/service/admin/config.h"
#include "internal/cron/cron.h"
#include "internal/provider/provider.h"

namespace internal {

void RegisterServices() {
    service::admin::RegisterConfig(std::make_shared<logic::admin::sConfig>());
    queue::RegisterRocketMqDriver();
}

void Inject() {
    provider::Inject();
    cron::Start();
}

}  // namespace internal
