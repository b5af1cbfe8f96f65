/*
 * Serves the sub-account requests by handing them to the Submember service. List and Edit write
 * the caller's id from GetUserId into Pmemberid, and View compares the row's Pmemberid with it, so
 * the owner comes from the context and not from the request. The uniqueness tests pass their value
 * and id straight on.
 */
#include "app/controller/adminController/submember.h"

#include <stdexcept>

#include "app/controller/adminController/base.h"
#include "app/service/admin/member.h"
#include "app/service/admin/submember.h"
#include "utility/record/record_json.h"
#include "xerror/xerror.h"

namespace adminController {

adminForm::SubmemberListRes submember::List(model::Context& ctx, const adminForm::SubmemberListReq& req) {
    input::AdminSubmemberListInp in;
    // Only the AdminMemberListInp part is assigned from the filter. Pmemberid is set afterwards,
    // so nothing in the filter can replace the owner.
    static_cast<input::AdminMemberListInp&>(in) = req.Filter.Inp();
    in.Pmemberid = GetUserId(ctx);
    auto [rows, total] = service::admin::Submember().List(ctx, in);
    return {std::move(rows), {in.Page, in.Limit, total}};
}

void submember::Edit(model::Context& ctx, const adminForm::SubmemberEditReq& req) {
    // A copy, because req is const and the owner must be overwritten before the service sees it.
    input::AdminSubmemberEditInp in = req.Inp;
    in.Pmemberid = GetUserId(ctx);
    service::admin::Submember().Edit(ctx, in);
}

input::UniqueModel submember::EmailUnique(model::Context& ctx,
                                          const adminForm::SubmemberEmailUniqueReq& req) {
    return service::admin::Submember().EmailUnique(ctx, req.Inp.email, req.Inp.id);
}

input::UniqueModel submember::MobileUnique(model::Context& ctx,
                                           const adminForm::SubmemberMobileUniqueReq& req) {
    return service::admin::Submember().MobileUnique(ctx, req.Inp.mobile, req.Inp.id);
}

input::UniqueModel submember::NameUnique(model::Context& ctx, const adminForm::SubmemberNameUniqueReq& req) {
    return service::admin::Submember().NameUnique(ctx, req.Inp.username, req.Inp.id);
}

nlohmann::ordered_json submember::View(model::Context& ctx, const adminForm::SubmemberViewReq& req) {
    int64_t owner = GetUserId(ctx);
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    // Stays 0 for an id of 0 or less; Links is then asked without a holder and the answer has no
    // account fields.
    int64_t holder = 0;
    if (req.Inp.id > 0) {
        auto row = service::admin::Submember().View(ctx, req.Inp.id);
        // An unknown id and another merchant's account give the same NO_DATA, so the caller cannot
        // tell them apart.
        if (!row || row->Pmemberid != owner) throw xerror::NO_DATA;
        out = rec::ToJson(*row);
        holder = row->Id;
    }
    auto links = service::admin::Member().Links(ctx, owner, holder, std::nullopt);
    // Emptied before the merge, so no role ids from Links reach the answer. update then overwrites
    // keys that the row and links share.
    links.RoleIds.clear();
    out.update(rec::ToJson(links));
    return out;
}

void submember::Delete(model::Context&, const adminForm::SubmemberDeleteReq&) {
    throw std::runtime_error(kNoAccountDelete);
}

void submember::ResetPwd(model::Context& ctx, const adminForm::SubmemberResetPwdReq& req) {
    GetUserId(ctx);
    service::admin::Submember().ResetPwd(ctx, req.Inp.password, req.Inp.id);
}

}  // namespace adminController
