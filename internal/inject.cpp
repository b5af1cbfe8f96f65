#include "internal/inject.h"

#include <memory>

#include "app/logic/admin/config/config.h"
#include "app/service/admin/config.h"
#include "internal/cron/cron.h"
#include "internal/provider/provider.h"

namespace internal {

void RegisterServices() {
    service::admin::RegisterConfig(std::make_shared<logic::admin::sConfig>());
}

void Inject() {
    provider::Inject();
    cron::Start();
}

}  // namespace internal
