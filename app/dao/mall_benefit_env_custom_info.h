// The accessor of `mall_benefit_env_custom_info` (landing-page settings of a promotion code) and its one instance. The generated part is
// app/dao/internal/mall_benefit_env_custom_info.h; the hand-written queries of this table go here.
#pragma once

#include "app/dao/internal/mall_benefit_env_custom_info.h"

namespace dao {

class MallBenefitEnvCustomInfoDao : public internal::MallBenefitEnvCustomInfoDao {};

extern MallBenefitEnvCustomInfoDao MallBenefitEnvCustomInfo;

}  // namespace dao
