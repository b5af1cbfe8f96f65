/*
 * Ties MallBenefitCode() to whichever implementation RegisterMallBenefitCode() was given.
 */
#include "app/service/mall/benefitcode.h"

#include "app/service/registry.h"

namespace service::mall {
TARVO_SERVICE_SLOT(IMallBenefitCode, MallBenefitCode)
}  // namespace service::mall
