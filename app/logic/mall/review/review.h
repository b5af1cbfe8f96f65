// sReview: members' reviews of SKUs.
#pragma once

#include "app/service/mall/review.h"

namespace logic::mall {

class sReview : public service::mall::IReview {
public:
    // Returns the review's id in both cases: the generated one for a new review, the given one for
    // an edit.
    int64_t Add(model::Context& ctx, const entity::MallReview& row) override;
    std::vector<entity::MallReview> GetByReviewId(model::Context& ctx, uint64_t reviewId) override;
    // The second element is the total over all pages.
    std::pair<std::vector<input::AllReview>, int64_t> List(model::Context& ctx,
                                                           const input::ReviewListInp& in) override;
};

}  // namespace logic::mall
