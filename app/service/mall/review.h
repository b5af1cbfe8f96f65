// IReview: members' reviews of SKUs (`mall_review`), stamped with the SKU's shop.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "app/form/input/mall_lists.h"
#include "app/model/context.h"
#include "app/model/entity/mall_review.h"

namespace service::mall {

class IReview {
public:
    virtual ~IReview() = default;
    // review_id 0 or less: a new row (an insert failure unmapped). Otherwise the review must
    // exist and be the member's (NO_DATA 2201 else) and every column is written. Answers the id.
    virtual int64_t Add(model::Context& ctx, const entity::MallReview& row) = 0;
    // The rows with that id (none: empty); database errors logged and mapped.
    virtual std::vector<entity::MallReview> GetByReviewId(model::Context& ctx, uint64_t reviewId) = 0;
    // One page of the matching reviews with their authors' nicks, newest first, and their
    // number; "sql执行异常: ..." on a database failure.
    virtual std::pair<std::vector<input::AllReview>, int64_t> List(model::Context& ctx,
                                                                   const input::ReviewListInp& in) = 0;
};

IReview& Review();
void RegisterReview(std::shared_ptr<IReview> impl);

}  // namespace service::mall
