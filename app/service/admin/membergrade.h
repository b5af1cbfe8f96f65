// IMemberGrade: customer grades of the shops (console).
#pragma once

#include <memory>

#include "app/model/context.h"

namespace service::admin {

class IMemberGrade {
public:
    virtual ~IMemberGrade() = default;
    // Binds the members of the context's shop to every grade whose thresholds they meet,
    // skipping existing bindings. True when all members have been gone through; throws the
    // first failure.
    virtual bool AutoBindMember(model::Context& ctx) = 0;
};

IMemberGrade& MemberGrade();
void RegisterMemberGrade(std::shared_ptr<IMemberGrade> impl);

}  // namespace service::admin
