#include "app/com/response.h"
#include "app/middleware/middleware.h"

namespace middleware {
namespace {

// The "Not Authorized" reply of every guarded group.
constexpr int64_t kNotLoggedIn = 61;

}  // namespace

// Console and storefront tokens are not verified yet: until they are, these guards let no
// request through.
void AdminAuth(http::Request& r) { response::RJson(r, kNotLoggedIn, "请先登录！"); }

void AdminURIPermissionCheck(http::Request& r) { response::RJson(r, kNotLoggedIn, "请先登录！"); }

void MallAuth(http::Request& r) { response::RJson(r, kNotLoggedIn, "请先登录！"); }

}  // namespace middleware
