// Records of the freight templates that the console and the storefront share: a carry mode with
// its interval conditions (the console's mode list), and the shipping options that freight
// calculation offers for a shop (one Fee per carry mode or interval row priced).
#pragma once

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "app/model/entity/mall_carry_mode.h"
#include "app/model/entity/mall_carry_sub_mode.h"
#include "utility/record/record.h"

namespace dao {

// A carry mode row followed by its interval conditions; "sub_mode" is null when it has none.
struct ModeListContent {
    entity::MallCarryMode Mode;
    std::optional<std::vector<entity::MallCarrySubMode>> SubMode;
    static constexpr auto fields = std::tuple{
        rec::Embed{&ModeListContent::Mode},
        rec::Field{"sub_mode", &ModeListContent::SubMode, "", "区间条件"},
    };
};

// One shipping option of a shop: the carry mode, its name and remark, and the fee in the shop's
// quote currency.
struct Fee {
    int64_t CarryId = 0;
    std::string Name;
    double PostFee = 0;
    std::string Remark;
    static constexpr auto fields = std::tuple{
        rec::Field{"carry_id", &Fee::CarryId, "", "运费方式ID"},
        rec::Field{"name", &Fee::Name, "", "运费方式名称"},
        rec::Field{"post_fee", &Fee::PostFee, "", "运费"},
        rec::Field{"remark", &Fee::Remark, "", "说明"},
    };
};

// A shop's options; sorted cheapest first by SortFees (an unstable sort: equal fees keep no
// fixed order).
using Fees = std::vector<Fee>;

inline bool FeeLess(const Fee& a, const Fee& b) { return a.PostFee < b.PostFee; }
inline void SortFees(Fees& fees) { std::sort(fees.begin(), fees.end(), FeeLess); }

// The options of every shop of a checkout, by shop id.
using PostFeeList = std::map<int64_t, Fees>;

}  // namespace dao
