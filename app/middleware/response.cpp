#include "app/com/response.h"

#include <exception>
#include <string>
#include <string_view>

#include "app/middleware/middleware.h"
#include "app/service/redisservice/pool.h"
#include "internal/http/router.h"
#include "utility/logger.h"
#include "xerror/plain.h"
#include "xerror/xerror.h"

namespace middleware {

void HandlerResponse(http::Request& r) {
    r.Next();
    // A refusal, a download, a page or the text of an unhandled exception is already the
    // reply.
    if (r.Exited() || r.Reply().Written()) return;

    int64_t code = 0;
    std::string message = "SUCCESS";
    const std::string locale = GetLocale(r);
    bool localized = false;  // a plain error read in the locale already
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
        } catch (const xerror::PlainError& e) {
            code = 1;
            message = e.In(locale);
            localized = true;
        } catch (const std::exception& e) {
            code = 1;
            message = e.what();
            // The data layer's failure of the older console queries: its own words in the
            // locale, the database's as they are.
            constexpr std::string_view sqlPrefix = "sql执行异常: ";
            if (message.starts_with(sqlPrefix)) {
                message = xerror::Localize(locale, xerror::kSqlFailure, {message.substr(sqlPrefix.size())});
                localized = true;
            }
        } catch (...) {
            code = 1;
            message = "unknown error";
        }
    }
    int status = r.Reply().Status();
    if (status != 200)
        r.SetError(std::make_exception_ptr(xerror::Error(status, std::string(http::ReasonPhrase(status)))));

    if (localized) {
        response::RJson(r, code, std::move(message), r.Result());
        return;
    }
    xerror::Error out = xerror::Error(code, std::move(message)).Translate(locale);
    response::RJson(r, out.Code(), out.Message(), r.Result());
}

}  // namespace middleware
