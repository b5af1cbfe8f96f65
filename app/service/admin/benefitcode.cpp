/*
 * Instantiates the registry's slot macro for the promotion code service interface.
 */
#include "app/service/admin/benefitcode.h"

#include "app/service/registry.h"

namespace service::admin {
TARVO_SERVICE_SLOT(IBenefitCode, BenefitCode)
}  // namespace service::admin
