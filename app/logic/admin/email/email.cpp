#include "app/logic/admin/email/email.h"

#include "app/dao/mall_email_log.h"
#include "app/dao/mall_email_reply_log.h"
#include "db/error.h"

namespace logic::admin {

void sEmail::UpdateSendLog(model::Context& ctx, uint64_t id, const std::map<std::string, db::Value>& values) {
    db::Mapped([&] { return dao::MallEmailLog.Ctx(ctx).Where("id", db::Value(id)).Update(db::Data(values)); });
}

void sEmail::UpdateReplyLog(model::Context& ctx, uint64_t id, const std::map<std::string, db::Value>& values) {
    db::Mapped([&] { return dao::MallEmailReplyLog.Ctx(ctx).Where("id", db::Value(id)).Update(db::Data(values)); });
}

}  // namespace logic::admin
