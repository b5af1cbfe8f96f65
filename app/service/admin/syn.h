// ISyn: a shop's connections to the outside platforms that goods are imported from.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/model/context.h"
#include "app/model/entity/admin_syn_config.h"

namespace service::admin {

// Where a request to a connection's API goes: the URL as given and the pin that sends the
// connection to the address the check approved ("host:port:address:port").
struct SynTarget {
    std::string Url;
    std::vector<std::string> ConnectTo;
};

class ISyn {
public:
    virtual ~ISyn() = default;
    // The shop's rows in database order (id not 0: the row of that id and shop), with
    // app_secret and token in the clear.
    virtual std::vector<entity::AdminSynConfig> List(model::Context& ctx, int64_t shopId, int64_t id) = 0;
    // id above 0 updates that row of the shop (no row of the shop: nothing changes) and answers
    // id; otherwise inserts a row and answers its id. app_secret and token are stored
    // encrypted; a value of "******" keeps what is stored. Database errors as they come.
    virtual int64_t Add(model::Context& ctx, int64_t shopId, int64_t id, const std::string& apiUrl,
                        const std::string& synType, const std::string& appKey, const std::string& appSecret,
                        const std::string& token, const std::string& data) = 0;
    // Deletes the row of that id and shop.
    virtual void Delete(model::Context& ctx, int64_t shopId, int64_t id) = 0;
    // REQUEST_PARAMETER_WRONG unless the URL is https and its host resolves only to public
    // addresses (through the resolver the composition root gave the implementation).
    virtual SynTarget Target(const std::string& apiUrl) = 0;
};

ISyn& Syn();
void RegisterSyn(std::shared_ptr<ISyn> impl);

}  // namespace service::admin
