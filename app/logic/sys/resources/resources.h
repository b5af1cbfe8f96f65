// sResources: the route import's side of the API resources.
#pragma once

#include "app/service/sys/resources.h"

namespace logic::sys {

class sResources : public service::sys::IResources {
public:
    void Create(model::Context& ctx, const service::sys::SysResourceInput& in) override;
    void CreateGroup(model::Context& ctx, const service::sys::SysResourceInput& in) override;
};

}  // namespace logic::sys
