#include "app/com/response.h"

#include "app/middleware/middleware.h"
#include "internal/http/router.h"
#include "xerror/xerror.h"

namespace middleware {

void HandlerResponse(http::Request& r) {
    r.Next();
    // A refusal, a download, a page or the text of an unhandled exception is already the
    // reply.
    if (r.Exited() || r.Reply().Written()) return;

    int64_t code = 0;
    std::string message = "SUCCESS";
    if (const auto& err = r.Error()) {
        try {
            std::rethrow_exception(err);
        } catch (const xerror::Error& e) {
            code = e.Code();
            message = e.Message();
        } catch (const std::exception& e) {
            code = 1;
            message = e.what();
        } catch (...) {
            code = 1;
            message = "unknown error";
        }
    }
    int status = r.Reply().Status();
    if (status != 200)
        r.SetError(std::make_exception_ptr(xerror::Error(status, std::string(http::ReasonPhrase(status)))));

    xerror::Error out = xerror::Error(code, std::move(message)).Translate(GetLocale(r));
    response::RJson(r, out.Code(), out.Message(), r.Result());
}

}  // namespace middleware
