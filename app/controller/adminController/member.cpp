/*
 * Turns console requests on merchant accounts into calls on the admin services. Calls on the
 * caller's own account branch on the sub-member id in the context: above zero the work goes to the
 * Submember service, otherwise to Member. Calls that reach into another account pass GetUserId and
 * RequireAdmin before any service is touched. Refusals leave as exceptions, so a method that
 * returns has handed its work to a service.
 */
#include "app/controller/adminController/member.h"

#include <optional>
#include <stdexcept>
#include <string>

#include "app/com/comcontext.h"
#include "app/controller/adminController/base.h"
#include "app/service/admin/config.h"
#include "app/service/admin/member.h"
#include "app/service/admin/submember.h"
#include "utility/record/record_json.h"
#include "xerror/xerror.h"

namespace adminController {

void member::EmailVerify(model::Context& ctx, const adminForm::MemberEmailVerifyReq& req) {
    service::admin::Member().EmailVerify(ctx, req.Email);
}

void member::Register(model::Context& ctx, const adminForm::MemberRegisterReq& req) {
    auto setting = service::admin::Config().Register(ctx);
    // The tests run in this order because value is dereferenced last. A failed read or an absent
    // setting closes registration just as a switched-off one does.
    if (!setting.ok() || !setting.value || !setting.value->SellerRegister) throw xerror::REGISTER_DISABLE;
    // A self-registered merchant: role 2, status "1", whatever the request says.
    static const std::string kStatus = "1";
    // The request is const, so its input is copied and the two fields are overwritten afterwards:
    // a request carrying role 1 still reaches the service as role 2.
    input::AdminMemberNewEditInp in = req.Inp;
    in.Role = 2;
    in.Status = kStatus;
    service::admin::Member().Register(ctx, in);
}

void member::Edit(model::Context& ctx, const adminForm::MemberEditReq& req) {
    GetUserId(ctx);
    service::admin::Member().Edit(ctx, req.Inp);
}

input::AdminMemberProfileModel member::Profile(model::Context& ctx, const adminForm::MemberProfileReq&) {
    // Either identity is enough: sub-member id 7 skips GetUserId, while id 0 goes through it.
    if (comContext::GetSubMemberId(ctx) <= 0) GetUserId(ctx);
    return service::admin::Member().Profile(ctx);
}

void member::UpdateProfile(model::Context& ctx, const adminForm::MemberUpdateProfileReq& req) {
    // Filled by position, so the order mobile, email, realname, sex must follow the fields of the
    // input type.
    input::AdminMemberUpdateProfileInp in{req.mobile, req.email, req.realname, req.sex};
    if (int64_t sub = comContext::GetSubMemberId(ctx); sub > 0) {
        service::admin::Submember().UpdateProfile(ctx, sub, in);
        // Returning here keeps a sub-member's change from also being applied through the Member
        // service.
        return;
    }
    service::admin::Member().UpdateProfile(ctx, in);
}

void member::UpdateAvatar(model::Context& ctx, const adminForm::MemberUpdateAvatarReq& req) {
    if (int64_t sub = comContext::GetSubMemberId(ctx); sub > 0) {
        service::admin::Submember().UpdateAvatar(ctx, sub, req.avatar);
        return;
    }
    service::admin::Member().UpdateAvatar(ctx, req.avatar);
}

void member::UpdatePwd(model::Context& ctx, const adminForm::MemberUpdatePwdReq& req) {
    int64_t id = comContext::GetUserId(ctx);
    // The user id is required of sub-members too: user id 0 with sub-member id 5 is refused,
    // although the Submember call never receives the user id.
    if (id <= 0) throw xerror::USER_INFO_ERROR;
    if (int64_t sub = comContext::GetSubMemberId(ctx); sub > 0) {
        service::admin::Submember().UpdatePwd(ctx, sub, req.oldPassword, req.newPassword);
        return;
    }
    service::admin::Member().UpdatePwd(ctx, id, req.oldPassword, req.newPassword);
}

void member::ResetPwd(model::Context& ctx, const adminForm::MemberResetPwdReq& req) {
    GetUserId(ctx);
    RequireAdmin(ctx);
    // The password comes before the id here, the reverse of UpdatePwd, where the id leads.
    service::admin::Member().ResetPwd(ctx, req.Inp.password, req.Inp.id);
}

input::UniqueModel member::EmailUnique(model::Context& ctx, const adminForm::MemberEmailUniqueReq& req) {
    return service::admin::Member().EmailUnique(ctx, req.Inp.email, req.Inp.id);
}

input::UniqueModel member::MobileUnique(model::Context& ctx, const adminForm::MemberMobileUniqueReq& req) {
    return service::admin::Member().MobileUnique(ctx, req.Inp.mobile, req.Inp.id);
}

input::UniqueModel member::NameUnique(model::Context& ctx, const adminForm::MemberNameUniqueReq& req) {
    return service::admin::Member().NameUnique(ctx, req.Inp.username, req.Inp.id);
}

nlohmann::ordered_json member::View(model::Context& ctx, const adminForm::MemberViewReq& req) {
    GetUserId(ctx);
    RequireAdmin(ctx);
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    int64_t holder = 0;
    // Stays empty when no account is asked for, which keeps "no role" distinct from a role
    // numbered 0.
    std::optional<int64_t> role;
    if (req.Inp.id > 0) {
        auto row = service::admin::Member().View(ctx, req.Inp.id);
        if (!row) throw xerror::NO_DATA;
        out = rec::ToJson(*row);
        holder = row->Id;
        role = row->Role;
    }
    // Merged after the account's fields, so on a shared key the value from Links wins. For an id
    // of 0 or less the object is still empty and the reply holds the links alone.
    out.update(rec::ToJson(service::admin::Member().Links(ctx, 0, holder, role)));
    return out;
}

adminForm::MemberListRes member::List(model::Context& ctx, const adminForm::MemberListReq& req) {
    GetUserId(ctx);
    RequireAdmin(ctx);
    input::AdminMemberListInp in = req.Filter.Inp();
    auto [rows, total] = service::admin::Member().List(ctx, in);
    // Page and limit are read back from the same input the query was given; the rows are moved to
    // spare a copy.
    return {std::move(rows), {in.Page, in.Limit, total}};
}

input::MaxSortModel member::MaxSort(model::Context& ctx, const adminForm::MemberMaxSortReq& req) {
    return service::admin::Member().MaxSort(ctx, req.Inp.id);
}

adminForm::MemberInfoRes member::Info(model::Context& ctx, const adminForm::MemberInfoReq&) {
    return service::admin::Member().LoginMemberInfo(ctx, GetShopId(ctx));
}

// Throws before any service is called and reads neither parameter. The exception is a
// std::runtime_error, not one of the xerror values used elsewhere here.
void member::Delete(model::Context&, const adminForm::MemberDeleteReq&) {
    throw std::runtime_error(kNoAccountDelete);
}

}  // namespace adminController
