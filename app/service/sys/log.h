// ILog: the request log (sys_log). After the reply of a request the after-output hook hands
// the request to AutoLog, which records it directly or through the "request-log" topic.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/form/input/log.h"
#include "app/model/context.h"
#include "app/model/entity/sys_log.h"

namespace service::sys {

struct LogList {
    std::vector<input::LogListModel> list;
    int64_t totalCount = 0;
};

class ILog {
public:
    virtual ~ILog() = default;
    // One page of the list as the download "全局日志导出-<request id>.xlsx" into the reply.
    virtual void Export(model::Context& ctx, const input::LogListInp& in) = 0;
    // One page (newest first) with member names and regions; failures "sql执行异常: ...".
    virtual LogList List(model::Context& ctx, const input::LogListInp& in) = 0;
    // Inserts one row.
    virtual void RealWrite(model::Context& ctx, const entity::SysLog& row) = 0;
    // Whether the tarvo.log settings record the context's request (switch, module, skipped
    // codes); decided without building its row.
    virtual bool Recorded(const model::Context& ctx) = 0;
    // Captures the context's request by the tarvo.log settings; its insert or publish is tried
    // again while the database or the broker is away (tarvo.log.retrySeconds).
    virtual void AutoLog(model::Context& ctx) = 0;
    // Decodes one "request-log" message and inserts it, trying again while the database is away;
    // a body that is no row is logged and let go, a write that does not succeed throws.
    virtual void QueueJob(model::Context& ctx, const std::string& body) = 0;
    // The row of the context's request (credentials left out).
    virtual entity::SysLog AnalysisLog(model::Context& ctx) = 0;
};

ILog& Log();
void RegisterLog(std::shared_ptr<ILog> impl);

}  // namespace service::sys
