// sPost: the posts of merchant accounts.
#pragma once

#include "app/service/admin/post.h"

namespace logic::admin {

// Holds no state of its own; the account id passed to each call sets whose posts it works on.
class sPost : public service::admin::IPost {
public:
    // Fails while any account is still linked to the post.
    void Delete(model::Context& ctx, const std::string& id, int64_t accountId) override;
    // Inserts when the post's id is 0 or less, otherwise updates.
    void Edit(model::Context& ctx, const entity::AdminPost& post) override;
    int64_t MaxSort(model::Context& ctx, int64_t id, int64_t accountId) override;
    bool NameUnique(model::Context& ctx, const std::string& name, int64_t id, int64_t accountId) override;
    bool CodeUnique(model::Context& ctx, const std::string& code, int64_t id, int64_t accountId) override;
    std::optional<entity::AdminPost> View(model::Context& ctx, const std::string& id, int64_t accountId) override;
    // A limit of 0 or less returns all matches, whatever the page.
    service::admin::ResourcePage<entity::AdminPost> List(model::Context& ctx, int page, int limit,
                                                         int64_t accountId, const std::string& name,
                                                         const std::string& code, int status) override;
    // Returns the name of the post linked to the merchant account.
    std::string GetMemberByStartName(model::Context& ctx, int64_t accountId) override;
};

}  // namespace logic::admin
