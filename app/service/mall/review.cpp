/*
 * Sets up the review slot; storage logic stays in the registered implementation.
 */
#include "app/service/mall/review.h"

#include "app/service/registry.h"

namespace service::mall {
TARVO_SERVICE_SLOT(IReview, Review)
}  // namespace service::mall
