// IMember of the open API group: a check that the group's services are wired. No endpoint
// calls it.
#pragma once

#include <memory>

#include "app/model/context.h"

namespace service::api {

class IMember {
public:
    virtual ~IMember() = default;
    // Writes "apiService--WithMember--test..." to the log.
    virtual void Test(model::Context& ctx) = 0;
};

IMember& Member();
void RegisterMember(std::shared_ptr<IMember> impl);

}  // namespace service::api
