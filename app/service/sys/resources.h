// IResources: registers the server's own routes as API resources of the permission system
// and puts the console's into the resource group of their document tag (the route import).
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "app/model/context.h"
#include "utility/datetime.h"
#include "utility/record/record.h"

namespace service::sys {

struct SysResourceInput {
    std::string Path;
    std::string Method;  // "get", "post" or empty
    std::string Cat;     // the first segment of the path
    std::string Title;
    std::string Tags;
    std::optional<utility::DateTime> CreatedAt;
    static constexpr auto fields = std::tuple{
        rec::Field{"path", &SysResourceInput::Path}, rec::Field{"method", &SysResourceInput::Method},
        rec::Field{"cat", &SysResourceInput::Cat},   rec::Field{"title", &SysResourceInput::Title},
        rec::Field{"tags", &SysResourceInput::Tags}, rec::Field{"created_at", &SysResourceInput::CreatedAt},
    };
};

// Failures are plain errors with fixed texts ("路径已存在：/admin/...", ...).
class IResources {
public:
    virtual ~IResources() = default;
    // Records the path as a resource; a path recorded already is refused.
    virtual void Create(model::Context& ctx, const SysResourceInput& in) = 0;
    // Puts the recorded console path into the group titled with its tag, creating the group
    // when absent (then answers no error; an existing group gains the path and the answer is
    // "资源组已存在：" and the category).
    virtual void CreateGroup(model::Context& ctx, const SysResourceInput& in) = 0;
};

IResources& Resources();
void RegisterResources(std::shared_ptr<IResources> impl);

}  // namespace service::sys
