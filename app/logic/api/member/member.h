// sMember: the open API group's member service.
#pragma once

#include "app/service/api/member.h"

namespace logic::api {

class sMember : public service::api::IMember {
public:
    void Test(model::Context& ctx) override;
};

}  // namespace logic::api
