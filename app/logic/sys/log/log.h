// sLog: the request log over sys_log.
#pragma once

#include "app/service/sys/log.h"

namespace logic::sys {

class sLog : public service::sys::ILog {
public:
    void Export(model::Context& ctx, const input::LogListInp& in) override;
    service::sys::LogList List(model::Context& ctx, const input::LogListInp& in) override;
    void RealWrite(model::Context& ctx, const entity::SysLog& row) override;
    bool Recorded(const model::Context& ctx) override;
    void AutoLog(model::Context& ctx) override;
    void QueueJob(model::Context& ctx, const std::string& body) override;
    entity::SysLog AnalysisLog(model::Context& ctx) override;
};

// Whether a parameter or header of this name may carry a credential and stays out of the log:
// "Authorization", "Cookie", "X-Auth-Token", a social sign-in's "state" and "auth_id", an
// identity document's "id_number", a payment credential's "credential_id", and every name
// that contains, in any letter case, "password", "pwd", "secret", "token", "code", "captcha",
// "reset_id" or "verify_id" (the one-time link ids of the storefront's mails).
bool IsSecretName(std::string_view name);
// The request target without its secret query parameters (their "name=value" pairs are cut,
// the others kept as sent).
std::string WithoutSecretParams(std::string_view target);
// "content-type" -> "Content-Type".
std::string CanonicalHeaderKey(std::string_view name);

}  // namespace logic::sys
