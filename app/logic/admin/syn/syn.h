// sSyn: the product-import connections of the shops over admin_syn_config.
#pragma once

#include "app/service/admin/syn.h"
#include "utility/stringutil/stringutil.h"

namespace logic::admin {

class sSyn : public service::admin::ISyn {
public:
    // `resolve` answers the addresses of a host name (the system's DNS in the server, a table
    // in tests).
    explicit sSyn(stringutil::AddressResolver resolve = stringutil::SystemAddresses);

    std::vector<entity::AdminSynConfig> List(model::Context& ctx, int64_t shopId, int64_t id) override;
    int64_t Add(model::Context& ctx, int64_t shopId, int64_t id, const std::string& apiUrl,
                const std::string& synType, const std::string& appKey, const std::string& appSecret,
                const std::string& token, const std::string& data) override;
    void Delete(model::Context& ctx, int64_t shopId, int64_t id) override;
    service::admin::SynTarget Target(const std::string& apiUrl) override;

private:
    stringutil::AddressResolver resolve_;
};

}  // namespace logic::admin
