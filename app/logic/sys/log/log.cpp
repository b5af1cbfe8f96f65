#include "app/logic/sys/log/log.h"

#include <algorithm>
#include <mutex>
#include <charconv>
#include <chrono>
#include <ctime>
#include <functional>
#include <map>
#include <optional>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <thread>
#include <vector>

#include "app/com/ip/ip.h"
#include "app/dao/admin_member.h"
#include "app/dao/list_count.h"
#include "app/dao/sys_log.h"
#include "app/dao/sys_provinces.h"
#include "app/factory/queue/queue.h"
#include "app/logic/admin/guard.h"
#include "app/middleware/middleware.h"
#include "app/model/response.h"
#include "app/service/redisservice/pool.h"
#include "app/utils/excel.h"
#include "boot/worker/topic.h"
#include "db/database.h"
#include "db/error.h"
#include "internal/http/request.h"
#include "utility/cfgutil/cfgutil.h"
#include "utility/datetime.h"
#include "utility/guid.h"
#include "utility/logger.h"
#include "utility/record/record_json.h"
#include "xerror/plain.h"
#include "xerror/xerror.h"

namespace logic::sys {
namespace {

// The longest period a search by a column no key of the log holds (url, module, method, ip, time
// taken) covers, in days (`tarvo.log.searchDays`, 7 when unset): such a search reads the rows of
// its period one by one, so the period is what bounds it.
int64_t SearchDays() { return std::max<int64_t>(cfgutil::GetInt("tarvo.log.searchDays", 7), 1); }
constexpr const char* kSearchTooLong = "查询的时间范围不能超过%s天，请缩短时间范围";

// SEARCH_RANGE_TOO_LONG with the longest period in its text, in the caller's locale.
xerror::Error SearchTooLong(const model::Context& ctx) {
    return xerror::Error(xerror::SEARCH_RANGE_TOO_LONG.Code(),
                         xerror::Localize(middleware::GetLocale(ctx), kSearchTooLong, {std::to_string(SearchDays())}));
}

// The start of a search that reads rows, given its period as asked: the period is at most
// SearchDays long, ending at its end time (now when none is given), or SEARCH_RANGE_TOO_LONG.
// Empty: the start asked for stands. A time that does not parse is refused.
std::string BoundedStart(const model::Context& ctx, const input::LogListInp& in) {
    auto parsed = [](const std::string& text) {
        auto t = utility::DateTime::Parse(text);
        if (!t) throw xerror::REQUEST_PARAMETER_WRONG;
        return *t;
    };
    const int64_t longest = SearchDays() * 86400;
    const utility::DateTime to = in.EndTime.empty() ? utility::DateTime::Now() : parsed(in.EndTime);
    if (in.StartTime.empty()) return utility::DateTime{to.unix - longest}.Format();
    if (to.unix - parsed(in.StartTime).unix > longest) throw SearchTooLong(ctx);
    return {};
}

// The number of rows of the whole log, or of one console account's own rows (app "admin"), from
// the counters its triggers keep (sys_log_count): a few rows read, however long the log.
int64_t KeptTotal(model::Context& ctx, std::optional<int64_t> consoleAccount) {
    db::Result r = consoleAccount
                       ? db::DB().Query("SELECT COALESCE(SUM(`n`), 0) FROM `sys_log_count` WHERE `app_id` = 'admin'"
                                        " AND `member_id` = ?",
                                        {*consoleAccount}, &ctx)
                       : db::DB().Query("SELECT COALESCE(SUM(`n`), 0) FROM `sys_log_count`", {}, &ctx);
    return r.Rows() ? db::detail::CellInt(r.At(0, 0), "n") : 0;
}

constexpr std::string_view kTopic = "request-log";

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string LowerText(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = Lower(c);
    return out;
}

bool Contains(const std::vector<std::string>& list, const std::string& v) {
    return std::find(list.begin(), list.end(), v) != list.end();
}

// JSON text in which every byte that is not UTF-8 stands as U+FFFD, so that a request with such
// bytes is logged all the same.
template <class J>
std::string Dump(const J& j) {
    return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// The text with every byte that is not UTF-8 replaced by U+FFFD.
std::string Utf8(const std::string& s) { return nlohmann::json::parse(Dump(nlohmann::json(s))).get<std::string>(); }

// At most `n` characters of UTF-8 text (the column's length), cut at a character boundary.
std::string Cut(std::string s, size_t n) {
    s = Utf8(s);
    size_t chars = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        if ((static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) continue;
        if (chars++ == n) {
            s.resize(i);
            break;
        }
    }
    return s;
}

// Values by name as a JSON object, secret names left out.
std::string ValuesJson(const http::Values& values) {
    nlohmann::json out = nlohmann::json::object();
    for (const auto& [name, list] : values)
        if (!IsSecretName(name)) out[name] = list;
    return Dump(out);
}

bool IsForm(std::string_view contentType) {
    std::string ct = LowerText(contentType);
    return ct.starts_with("application/x-www-form-urlencoded") || ct.starts_with("multipart/form-data");
}

// The fields as they came. The server drops every field of a query or form it refuses (bytes that
// are not UTF-8, too many fields): those are read again from the raw text for the log, so that the
// row keeps them (their bad bytes as U+FFFD) rather than nothing.
std::string SentValuesJson(const http::Values& parsed, std::string_view raw, bool reparse) {
    if (!parsed.empty() || raw.empty() || !reparse) return parsed.empty() ? std::string() : ValuesJson(parsed);
    http::Values again;
    http::ParseUrlValues(raw, again);
    return again.empty() ? std::string() : ValuesJson(again);
}

// The producer a publish last found away, and until when: meanwhile the rows go to the database
// directly, without a try at that broker each (a producer of new settings is tried at once).
class BrokerPause {
public:
    static BrokerPause& Get() {
        static BrokerPause p;
        return p;
    }
    bool Holds(const void* producer, int64_t nowMs) {
        std::lock_guard lk(mu_);
        return producer == producer_ && nowMs < untilMs_;
    }
    void Set(const void* producer, int64_t untilMs) {
        std::lock_guard lk(mu_);
        producer_ = producer;
        untilMs_ = untilMs;
    }

private:
    std::mutex mu_;
    const void* producer_ = nullptr;
    int64_t untilMs_ = 0;
};
constexpr int64_t kBrokerPauseMs = 2000;

int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Whether the failure in flight is a service out of reach (the database, Redis, the broker),
// which a later try can clear.
bool Away(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const xerror::Error& e) {
        return e == xerror::SERVICE_BUSY;
    } catch (const xerror::DbFailure& e) {
        return !e.NoRows() && xerror::ormError::Unreachable(e.Number());
    } catch (const queue::Error&) {
        return true;
    } catch (const redisservice::RedisError&) {
        return true;
    } catch (...) {
        return false;
    }
}

// Runs `write` until it succeeds. While the failure is a service away it tries again, after a
// pause that grows from 100 ms to 2 s, for at most `tarvo.log.retrySeconds` (600 by default);
// any other failure, or one that outlasts that time, is thrown.
void WhileAway(const std::function<void()>& write) {
    using namespace std::chrono;
    const auto limit = seconds(std::max<int64_t>(0, cfgutil::GetInt("tarvo.log.retrySeconds", 600)));
    const auto start = steady_clock::now();
    milliseconds pause(100);
    for (int tries = 1;; ++tries) {
        try {
            write();
            if (tries > 1) utility::Info("request log: written after " + std::to_string(tries) + " tries");
            return;
        } catch (const std::exception& e) {
            if (!Away(std::current_exception()) || steady_clock::now() - start + pause > limit) throw;
            if (tries == 1) utility::Error(std::string("request log: ") + e.what() + "; trying again");
        }
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, milliseconds(2000));
    }
}

struct ExportRow {
    int64_t Id = 0;
    std::string AppId;
    std::string Method;
    std::string Module;
    std::string Url;
    std::string Ip;
    int32_t ErrorCode = 0;
    std::string ErrorMsg;
    std::string ReqId;
    int64_t TakeUpTime = 0;
    std::optional<utility::DateTime> CreatedAt;
    std::string MemberName;
    std::string Region;
    static constexpr auto fields = std::tuple{
        rec::Field{"id", &ExportRow::Id},
        rec::Field{"app_id", &ExportRow::AppId},
        rec::Field{"method", &ExportRow::Method},
        rec::Field{"module", &ExportRow::Module},
        rec::Field{"url", &ExportRow::Url},
        rec::Field{"ip", &ExportRow::Ip},
        rec::Field{"error_code", &ExportRow::ErrorCode},
        rec::Field{"error_msg", &ExportRow::ErrorMsg},
        rec::Field{"req_id", &ExportRow::ReqId},
        rec::Field{"take_up_time", &ExportRow::TakeUpTime},
        rec::Field{"created_at", &ExportRow::CreatedAt},
        rec::Field{"member_name", &ExportRow::MemberName},
        rec::Field{"region", &ExportRow::Region},
    };
};

const std::vector<std::string> kExportTitles = {"ID",     "应用",   "提交类型", "模块",     "提交url",
                                                "ip地址", "报错code", "报错信息", "对外id", "请求耗时",
                                                "创建时间", "用户",   "访问地"};

}  // namespace

bool IsSecretName(std::string_view name) {
    std::string n = LowerText(name);
    if (n == "authorization" || n == "cookie" || n == "x-auth-token") return true;
    // The state of a social sign-in (with its code) would finish the sign-in; a WeChat hand-off
    // id fetches its token.
    if (n == "state" || n == "auth_id") return true;
    // An identity document number; a prepay's payment credential pays with it.
    if (n == "id_number" || n == "credential_id") return true;
    for (std::string_view part : {"password", "pwd", "secret", "token", "code", "captcha", "reset_id", "verify_id"})
        if (n.find(part) != std::string::npos) return true;
    return false;
}

std::string WithoutSecretParams(std::string_view target) {
    size_t q = target.find('?');
    if (q == std::string_view::npos) return std::string(target);
    std::string out(target.substr(0, q));
    std::string_view query = target.substr(q + 1);
    std::string kept;
    while (true) {
        size_t amp = query.find('&');
        std::string_view pair = query.substr(0, amp);
        std::string_view name = pair.substr(0, pair.find('='));
        if (!pair.empty() && !IsSecretName(http::UrlDecode(name, true))) {
            if (!kept.empty()) kept.push_back('&');
            kept.append(pair);
        }
        if (amp == std::string_view::npos) break;
        query.remove_prefix(amp + 1);
    }
    if (!kept.empty()) out += "?" + kept;
    return out;
}

std::string CanonicalHeaderKey(std::string_view name) {
    std::string out(name);
    bool upper = true;
    for (char& c : out) {
        if (upper && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        else if (!upper && c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        upper = c == '-';
    }
    return out;
}

entity::SysLog sLog::AnalysisLog(model::Context& ctx) {
    entity::SysLog row;
    row.MerchantId = 0;
    row.ErrorData = "null";
    row.Status = "1";
    row.Module = ctx.Module;
    row.TakeUpTime = ctx.TakeUpTime;
    if (ctx.User) {
        row.AppId = ctx.User->App;
        row.MemberId = static_cast<int32_t>(ctx.User->Id);
    }
    if (ctx.ComResponse) {
        row.ErrorCode = static_cast<int32_t>(ctx.ComResponse->Code);
        row.ErrorMsg = Cut(ctx.ComResponse->Message, 255);
        row.ReqId = ctx.ComResponse->ReqId;
        row.Timestamp = static_cast<int32_t>(ctx.ComResponse->Timestamp);
    }
    // The row's own key: whichever road it takes (the queue, the database directly, a publish
    // tried again), it is written once.
    row.LogKey = utility::NewReqId();
    if (const http::Request* r = ctx.Request) {
        row.Method = r->Method();
        row.Url = Cut(WithoutSecretParams(r->RequestURI()), 255);
        row.GetData = SentValuesJson(r->Query(), r->RawQuery(), true);
        if (row.GetData.empty()) row.GetData = "null";
        if (IsForm(r->Header("Content-Type"))) {
            const bool urlEncoded = LowerText(r->Header("Content-Type")).starts_with("application/x-www-form-urlencoded");
            row.PostData = SentValuesJson(r->Form(), r->Body(), urlEncoded);
            if (row.PostData.empty()) row.PostData = "{}";
        } else {
            row.PostData = "null";
        }
        nlohmann::json headers = nlohmann::json::object();
        for (const auto& [name, value] : r->Headers())
            if (!IsSecretName(name)) headers[CanonicalHeaderKey(name)].push_back(value);
        row.HeaderData = Dump(headers);
        row.Ip = Cut(r->ClientIp(), 64);
        row.UserAgent = Cut(std::string(r->Header("User-Agent")), 1024);
    } else {
        row.GetData = row.PostData = "null";
        row.HeaderData = "{}";
    }
    try {
        ip::IpLocationData where = ip::GetLocation(ctx, row.Ip);
        row.ProvinceId = static_cast<int32_t>(where.ProvinceCode);
        row.CityId = static_cast<int32_t>(where.CityCode);
    } catch (const std::exception& e) {
        // A place that cannot be looked up leaves the row without one, never the request unlogged.
        utility::Error(std::string("request log: the location of ") + row.Ip + " failed: " + e.what());
    }
    return row;
}

bool sLog::Recorded(const model::Context& ctx) {
    if (!cfgutil::GetBool("tarvo.log.switch", true)) return false;
    if (!Contains(cfgutil::GetStrings("tarvo.log.module"), ctx.Module)) return false;
    int32_t code = ctx.ComResponse ? static_cast<int32_t>(ctx.ComResponse->Code) : 0;
    return !Contains(cfgutil::GetStrings("tarvo.log.skipCode"), std::to_string(code));
}

void sLog::AutoLog(model::Context& ctx) {
    // Decided before the row (headers, IP location) is built.
    if (!Recorded(ctx)) return;
    entity::SysLog row = AnalysisLog(ctx);
    // The row is written (or published) after the reply, on a context of its own: the request's
    // deadline does not cut its tries while the database or Redis is away.
    model::Context own = model::Context::Background();
    if (!cfgutil::GetBool("tarvo.log.queue", true)) {
        WhileAway([&] { RealWrite(own, row); });
        return;
    }
    std::shared_ptr<queue::MqProducer> producer;
    try {
        producer = queue::InstanceProducer();
    } catch (const std::exception& e) {
        queue::FatalLog(ctx, "InstanceProducer异常", e.what());
    }
    // The broker away (Redis refusing, a broker down): the row goes to the database directly,
    // rather than waiting for the broker while the requests served meanwhile pile up unlogged.
    if (BrokerPause::Get().Holds(producer.get(), NowMs())) {
        WhileAway([&] { RealWrite(own, row); });
        return;
    }
    std::string topic = worker::NewTopic(kTopic);
    std::string body = Dump(rec::ToJson(row));
    try {
        queue::MqMsg msg = producer->SendMsg(topic, body, "");
        queue::ProducerLog(ctx, topic, msg.MsgId, "");
    } catch (const std::exception& e) {
        queue::ProducerLog(ctx, topic, "", e.what());
        if (!Away(std::current_exception())) throw;
        BrokerPause::Get().Set(producer.get(), NowMs() + kBrokerPauseMs);
        utility::Error(std::string("request log: the broker is away (") + e.what() +
                       "); writing to the database directly");
        // A publish that reached the broker before its answer was lost is written once all the
        // same: its consumer finds the row of its key.
        WhileAway([&] { RealWrite(own, row); });
    }
}

void sLog::QueueJob(model::Context& ctx, const std::string& body) {
    rec::Json j = rec::Json::parse(body, nullptr, false);
    entity::SysLog row;
    std::string refused;
    if (j.is_discarded()) refused = "request-log message is not JSON";
    else if (auto res = rec::Decode(j, row); !res) refused = "request-log message: " + res.error;
    if (!refused.empty()) {
        // No later try reads it better: logged and let go.
        utility::Error(refused + ": " + Cut(body, 512));
        return;
    }
    WhileAway([&] { RealWrite(ctx, row); });
}

void sLog::RealWrite(model::Context& ctx, const entity::SysLog& row) {
    // Every column but the id, which the database assigns; unset times are stamped on insert.
    db::Data data;
    data.SkipUnknown(true);
    rec::ForEachField(row, [&](const auto& f, const auto& member) {
        using M = std::decay_t<decltype(member)>;
        if (f.ColumnName() == "id") return;
        if constexpr (rec::IsOptional<M>::value) {
            if (!member) return;
        }
        data.Set(f.ColumnName(), db::Value(member));
    });
    // A row of its key written already (a message delivered twice, a publish whose answer was
    // lost and that was written directly too) is not written again.
    if (!row.LogKey.empty() && dao::SysLog.Ctx(ctx).Where(dao::SysLog.Columns().LogKey, row.LogKey).Count() > 0)
        return;
    dao::SysLog.Ctx(ctx).Insert(data);
}

service::sys::LogList sLog::List(model::Context& ctx, const input::LogListInp& in) {
    const auto& c = dao::SysLog.Columns();
    auto q = dao::SysLog.Ctx(ctx);
    // The log is the administrator's: any other caller reads only the console requests of its own
    // merchant account and its staff (whose rows carry the merchant's id), whatever it filters.
    std::optional<int64_t> own;
    if (!logic::admin::IsAdministrator(ctx)) {
        own = ctx.User ? ctx.User->Id : int64_t{0};
        q = q.Where(c.AppId, std::string("admin")).Where(c.MemberId, *own);
    }
    // Filters on columns no key of the log holds: their search reads rows, so its period is bounded.
    const bool readsRows =
        !in.Url.empty() || !in.Module.empty() || !in.Method.empty() || !in.Ip.empty() || in.TakeUpTime > 0;
    const bool unfiltered =
        !readsRows && in.MemberId <= 0 && in.StartTime.empty() && in.EndTime.empty() && in.ErrorCode.empty();
    if (!in.Url.empty()) q = q.WhereLike(c.Url, in.Url);
    if (!in.Module.empty()) q = q.Where(c.Module, in.Module);
    if (!in.Method.empty()) q = q.Where(c.Method, in.Method);
    if (in.MemberId > 0) q = q.Where(c.MemberId, in.MemberId);
    if (!in.Ip.empty()) q = q.Where(c.Ip, in.Ip);
    if (!in.StartTime.empty()) q = q.WhereGTE(c.CreatedAt, in.StartTime);
    if (!in.EndTime.empty()) q = q.WhereLTE(c.CreatedAt, in.EndTime);
    if (!in.ErrorCode.empty()) {
        // A code is a whole number; any other text matches no row (rather than code 0).
        int64_t code = 0;
        auto [end, ec] = std::from_chars(in.ErrorCode.data(), in.ErrorCode.data() + in.ErrorCode.size(), code);
        if (ec == std::errc() && end == in.ErrorCode.data() + in.ErrorCode.size())
            q = q.Where(c.ErrorCode, code);
        else
            q = q.WhereIn(c.ErrorCode, std::vector<db::Value>{});
    }
    if (in.TakeUpTime > 0) q = q.WhereGTE(c.TakeUpTime, in.TakeUpTime);
    if (readsRows)
        if (std::string start = BoundedStart(ctx, in); !start.empty()) q = q.WhereGTE(c.CreatedAt, start);

    service::sys::LogList out;
    // The total of the whole log or of the caller's own rows is the triggers' count; of any other
    // filter, the list's short-lived count (app/dao/list_count.h). The page's ids come first
    // (along the index of the merchant's own rows, or of the error code, the offset skips index
    // entries and reads no rows), then the rows of those ids.
    out.totalCount = db::Wrapped(
        [&] { return unfiltered ? KeptTotal(ctx, own) : dao::CachedCount(ctx, "requestlog", q); });
    // A period is read along a key that begins with the time (of the whole log, or of a merchant's
    // own rows): newest first by the time, then the id, which is the id's order (rows get their
    // time as they are written) without a walk of the whole log backwards by id.
    const bool timed = readsRows || !in.StartTime.empty() || !in.EndTime.empty();
    auto ordered = [&](db::Model m) { return timed ? m.OrderDesc(c.CreatedAt).OrderDesc(c.Id) : m.OrderDesc(c.Id); };
    out.list = db::Wrapped([&] {
        auto ids = ordered(q).Fields(c.Id).Page(in.Page, in.Limit).Array<int64_t>(c.Id);
        if (ids.empty()) return std::vector<input::LogListModel>{};
        // The rows of the page's ids by their key alone: with the filter's conditions beside them
        // MariaDB may read the filter's key (a merchant's every row of an error code) instead.
        return ordered(dao::SysLog.Ctx(ctx).WhereIn(c.Id, ids)).All<input::LogListModel>();
    });

    std::map<int64_t, std::string> names;
    const auto& mc = dao::AdminMember.Columns();
    for (auto& m : out.list) {
        if (m.Log.AppId == "admin") {
            auto it = names.find(m.Log.MemberId);
            if (it == names.end()) {
                std::string name = db::Wrapped([&] {
                    return dao::AdminMember.Ctx(ctx)
                        .Fields(mc.Realname)
                        .Where(mc.Id, static_cast<int64_t>(m.Log.MemberId))
                        .Value<std::string>()
                        .value_or("");
                });
                it = names.emplace(m.Log.MemberId, std::move(name)).first;
            }
            m.MemberName = it->second;
        }
        if (m.MemberName.empty()) m.MemberName = "游客";
        m.Region = dao::SysProvinces.GetRegion(ctx, m.Log.ProvinceId, m.Log.CityId);
        if (size_t cut = m.Log.Url.find('?'); cut != std::string::npos) m.Log.Url.resize(cut);
    }
    return out;
}

void sLog::Export(model::Context& ctx, const input::LogListInp& in) {
    service::sys::LogList page = List(ctx, in);
    std::vector<ExportRow> rows;
    rows.reserve(page.list.size());
    for (const auto& m : page.list) {
        const entity::SysLog& l = m.Log;
        rows.push_back({l.Id, l.AppId, l.Method, l.Module, l.Url, l.Ip, l.ErrorCode, l.ErrorMsg, l.ReqId,
                        l.TakeUpTime, l.CreatedAt, m.MemberName, m.Region});
    }
    utils::ExportToReply(ctx, kExportTitles, rows, "全局日志导出-" + ctx.ReqId);
}

}  // namespace logic::sys
