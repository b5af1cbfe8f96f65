// IPost: the posts (job positions) a merchant account defines for its staff. Every operation
// acts on the posts of the account it is given (the caller's); another account's post answers
// as a missing one.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "app/model/context.h"
#include "app/model/entity/admin_post.h"
#include "app/service/admin/resource.h"

namespace service::admin {

class IPost {
public:
    virtual ~IPost() = default;
    // Deletes the post with its menu grants; NO_DATA when the account has no such post, the
    // plain error "请先解除该岗位下所有已关联用户关联关系！" while an account holds it.
    virtual void Delete(model::Context& ctx, const std::string& id, int64_t accountId) = 0;
    // Creates (id <= 0) or updates a post of post.MemberId with a name and code unique among the
    // account's posts; NO_DATA for an update of a post the account does not have.
    virtual void Edit(model::Context& ctx, const entity::AdminPost& post) = 0;
    // The post's sort plus 10; 10 when id <= 0.
    virtual int64_t MaxSort(model::Context& ctx, int64_t id, int64_t accountId) = 0;
    // Whether no post of the account other than `id` has the name (code).
    virtual bool NameUnique(model::Context& ctx, const std::string& name, int64_t id, int64_t accountId) = 0;
    virtual bool CodeUnique(model::Context& ctx, const std::string& code, int64_t id, int64_t accountId) = 0;
    virtual std::optional<entity::AdminPost> View(model::Context& ctx, const std::string& id,
                                                  int64_t accountId) = 0;
    // A page of posts by descending id: name containing `name`, code equal to `code` (when
    // given), status `status` (when > 0), of account `accountId` (every account when 0). A limit
    // of 0 reads every matching post.
    virtual ResourcePage<entity::AdminPost> List(model::Context& ctx, int page, int limit, int64_t accountId,
                                                 const std::string& name, const std::string& code,
                                                 int status) = 0;
    // The name of the account's first post; empty without posts.
    virtual std::string GetMemberByStartName(model::Context& ctx, int64_t accountId) = 0;
};

IPost& Post();
void RegisterPost(std::shared_ptr<IPost> impl);

}  // namespace service::admin
