// What a staff sub-account may hand out: never more than its own posts grant it. A staff account
// does not change a post it holds, and grants (to a post, or through the posts of an account it
// creates or edits) only menus that its own posts hold. A merchant account is bound by its role
// alone, which these checks leave to their callers. Each refusal is NO_PERMISSION.
#pragma once

#include <cstdint>
#include <vector>

#include "app/model/context.h"

namespace logic::admin {

// The menus of all posts that the staff sub-account holds.
std::vector<int64_t> StaffPostMenus(model::Context& ctx, int64_t subMemberId);
// For a staff caller: refused when it holds the post.
void RefuseOwnPost(model::Context& ctx, int64_t postId);
// For a staff caller: refused, naming them ("::" and the ids), for menus its posts do not grant.
void RefuseWiderMenus(model::Context& ctx, const std::vector<int64_t>& menuIds);
// For a staff caller: refused when the posts together grant a menu that its own posts do not.
void RefuseWiderPosts(model::Context& ctx, const std::vector<int64_t>& postIds);

}  // namespace logic::admin
