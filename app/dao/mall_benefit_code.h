// The accessor of `mall_benefit_code` (promotion codes of a shop) and its one instance. The generated part is
// app/dao/internal/mall_benefit_code.h; the hand-written queries of this table go here.
#pragma once

#include "app/dao/internal/mall_benefit_code.h"

namespace dao {

class MallBenefitCodeDao : public internal::MallBenefitCodeDao {};

extern MallBenefitCodeDao MallBenefitCode;

}  // namespace dao
