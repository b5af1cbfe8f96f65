/*
 * Gives a default-constructed context a new id; Deadline and Cancel stay unset.
 */
#include "app/model/context.h"

#include "utility/guid.h"

namespace model {

Context Context::Background() {
    Context c;
    c.ReqId = utility::NewReqId();
    return c;
}

}  // namespace model
