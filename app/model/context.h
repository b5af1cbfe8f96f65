// The per-request context: created by the Ctx middleware for every request (jobs and workers
// make a background one) and passed by reference through controllers, services and the data
// layer.
#pragma once

#include <any>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "app/model/identity.h"

namespace http {
class Request;
}
namespace db {
class TxState;  // the transaction a context runs in (data layer)
}

namespace model {

struct Response;  // the reply envelope (app/model/response.h)

class Context {
public:
    std::string ReqId;
    std::string Module;           // "admin" or "mall", set by the authentication middleware
    int64_t TakeUpTime = 0;       // milliseconds from arrival to the end of the reply
    http::Request* Request = nullptr;  // absent for background contexts
    std::shared_ptr<Identity> User;    // absent without login
    std::shared_ptr<Response> ComResponse;  // the envelope written for this request
    std::map<std::string, std::any> Data;   // free per-request values

    // The open transaction statements on this context join; managed by the data layer.
    std::shared_ptr<db::TxState> Tx;

    // When the work of this context must be over (unset: no limit), and a flag that cancels
    // it when set (unset: it cannot be cancelled). A database statement still running then
    // is stopped on the server and fails (db::Cancelled).
    std::chrono::steady_clock::time_point Deadline{};
    std::shared_ptr<std::atomic<bool>> Cancel;

    // A context for jobs, workers and commands: a fresh request id, no request, no user.
    static Context Background();
};

}  // namespace model
