#include "app/com/response.h"

#include <exception>
#include <string>

#include "app/middleware/middleware.h"
#include "app/service/redisservice/pool.h"
#include "internal/http/router.h"
#include "utility/logger.h"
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
        } catch (const xerror::DbFailure& e) {
            if (xerror::ormError::Unreachable(e.Number())) {
                // The server away: busy; the driver's text (with the server's address) stays
                // in the log.
                xerror::Error mapped = *xerror::ormError::Handle(std::current_exception());
                code = mapped.Code();
                message = mapped.Message();
            } else {
                code = 1;
                message = e.what();
            }
        } catch (const redisservice::RedisError& e) {
            utility::Error(std::string("redis error: ") + e.what());
            code = xerror::SERVICE_BUSY.Code();
            message = xerror::SERVICE_BUSY.Message();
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
