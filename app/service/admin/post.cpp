/*
 * Holds only the IPost slot; the post rules live in the registered implementation.
 */
#include "app/service/admin/post.h"

#include "app/service/registry.h"

namespace service::admin {
TARVO_SERVICE_SLOT(IPost, Post)
}  // namespace service::admin
