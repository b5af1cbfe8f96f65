// IGoogle: the search-console tools (console).
#pragma once

#include <memory>

#include "app/model/context.h"

namespace service::admin {

class IGoogle {
public:
    virtual ~IGoogle() = default;
    // Refreshes the stored search-console tokens that expire within 600 s; throws on failure.
    virtual void RefreshToken(model::Context& ctx) = 0;
};

IGoogle& Google();
void RegisterGoogle(std::shared_ptr<IGoogle> impl);

}  // namespace service::admin
