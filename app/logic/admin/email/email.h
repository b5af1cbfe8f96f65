// sEmail: the shop's own mail account, console reply mails and the shop mail logs.
#pragma once

#include <cstdint>
#include <functional>

#include "app/service/admin/email.h"
#include "utility/stringutil/stringutil.h"

namespace logic::admin {

class sEmail : public service::admin::IEmail {
public:
    // resolve: the addresses of a merchant-given mail host; drawId: a reply log id (both seams
    // for tests).
    explicit sEmail(stringutil::AddressResolver resolve = stringutil::SystemAddresses,
                    std::function<uint32_t()> drawId = nullptr);

    void Setting(model::Context& ctx, int64_t shopId, const mailservice::EmailSetter& in) override;
    std::vector<mailservice::Message> Pull(model::Context& ctx, int64_t shopId, uint32_t n) override;
    std::vector<std::string> Route(const std::string& host, int64_t port) override;
    uint64_t Send(model::Context& ctx, int64_t shopId, const std::string& recipient,
                  const std::string& subject, const std::string& content,
                  const std::vector<std::string>& attachment, int64_t userId) override;
    service::admin::EmailPage Paging(model::Context& ctx, int64_t shopId, int64_t pageNo,
                                     int64_t limit) override;
    void Create(model::Context& ctx, const entity::MallEmailReplyLog& row) override;
    void UpdateSendLog(model::Context& ctx, uint64_t id,
                       const std::map<std::string, db::Value>& values) override;
    void UpdateReplyLog(model::Context& ctx, uint64_t id,
                        const std::map<std::string, db::Value>& values) override;

private:
    stringutil::AddressResolver resolve_;
    std::function<uint32_t()> drawId_;
};

}  // namespace logic::admin
