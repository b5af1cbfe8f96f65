// The accessor of `mall_review` (reviews of goods by members) and its one instance. The generated part is
// app/dao/internal/mall_review.h; the hand-written queries of this table go here.
#pragma once

#include "app/dao/internal/mall_review.h"

namespace dao {

class MallReviewDao : public internal::MallReviewDao {};

extern MallReviewDao MallReview;

}  // namespace dao
