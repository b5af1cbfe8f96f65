// The accessor of `mall_benefit_target_user_info_list` (customers a promotion is limited to) and its one instance. The generated part is
// app/dao/internal/mall_benefit_target_user_info_list.h; the hand-written queries of this table go here.
#pragma once

#include "app/dao/internal/mall_benefit_target_user_info_list.h"

namespace dao {

class MallBenefitTargetUserInfoListDao : public internal::MallBenefitTargetUserInfoListDao {};

extern MallBenefitTargetUserInfoListDao MallBenefitTargetUserInfoList;

}  // namespace dao
