// Console posts of the caller's merchant account.
#pragma once

#include "app/form/adminForm/post.h"
#include "app/model/context.h"

namespace adminController {

// Declares the console's post operations: delete, edit, view, a paged list, the highest sort value
// and uniqueness checks for name and code. No form is asked for an owner here; handlers receive
// the context, from which the caller can be identified.
struct post {
    void Delete(model::Context& ctx, const adminForm::PostDeleteReq& req);
    void Edit(model::Context& ctx, const adminForm::PostEditReq& req);
    form::SortRes MaxSort(model::Context& ctx, const adminForm::PostMaxSortReq& req);
    form::UniqueRes NameUnique(model::Context& ctx, const adminForm::PostNameUniqueReq& req);
    form::UniqueRes CodeUnique(model::Context& ctx, const adminForm::PostCodeUniqueReq& req);
    adminForm::PostViewRes View(model::Context& ctx, const adminForm::PostViewReq& req);
    adminForm::PostListRes List(model::Context& ctx, const adminForm::PostListReq& req);
};

}  // namespace adminController
