#include "app/com/response.h"

#include <exception>
#include <string>
#include <string_view>
#include <utility>

#include "app/middleware/middleware.h"
#include "app/service/redisservice/pool.h"
#include "internal/http/router.h"
#include "utility/logger.h"
#include "utility/record/bind_error.h"
#include "xerror/plain.h"
#include "xerror/xerror.h"

namespace middleware {
namespace {

// A request value of the wrong type, in the caller's language: the field, what it takes and the
// value as sent.
constexpr const char* kWrongType = "%s：类型不对，应为%s，收到的是 %s";

std::string WrongType(std::string_view locale, const rec::BindError& e) {
    static constexpr std::pair<std::string_view, const char*> kExpected[] = {
        {"a whole number", "整数"}, {"a number", "数字"},   {"a finite number within range", "有限范围内的数字"},
        {"a text", "文本"},         {"a boolean", "布尔值"}, {"a date-time", "日期时间"},
        {"an object", "对象"},      {"a list", "列表"},
    };
    std::string expected = e.Expected();
    for (const auto& [english, key] : kExpected)
        if (expected == english) expected = xerror::Localize(locale, key);
    return xerror::Localize(locale, kWrongType, {e.Path(), expected, e.Value()});
}

}  // namespace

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
            if (!e.Detail().empty()) {  // its detail read in the locale too
                message = e.Translate(locale).Message();
                localized = true;
            }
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
        } catch (const rec::BindError& e) {
            code = 1;
            message = e.what();
            if (e.WrongType()) {
                message = WrongType(locale, e);
                localized = true;
            }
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
