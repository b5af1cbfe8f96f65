/*
 * Serves two stores: business settings kept as text under a key, and system configuration records.
 * A setting with a secret schema is masked on its way out, and on its way in the masked members
 * are filled from the stored text before saving. Reading or writing a setting, and editing or
 * deleting a record, first demands the administrator.
 */
#include "app/controller/adminController/config.h"

#include <nlohmann/json.hpp>
#include <stdexcept>

#include "app/controller/adminController/base.h"
#include "app/consts/currency.h"
#include "app/dao/admin_configs.h"
#include "app/form/adminForm/sysconfig.h"
#include "app/logic/admin/google/oauth.h"
#include "app/service/admin/config.h"
#include "app/service/sys/config.h"
#include "db/result.h"
#include "utility/record/record_json.h"
#include "utility/secret/secret_json.h"
#include "xerror/detailed.h"
#include "xerror/xerror.h"

namespace adminController {
namespace {

// The platform's currencies are codes of the currency table: anything else could be neither
// priced nor paid. CURRENCY_SETTER_WRONG names what is wrong.
void RequireKnownCurrencies(const std::string& value) {
    // Parses strictly: lenient decoding is off and keys must match exactly, so a misspelt key is
    // not quietly passed over. The decoder's own message is used when it has one.
    adminForm::SysCurrencyConfig setting;
    auto decoded = rec::FromJsonText(value, setting, rec::DecodeOptions{.lenient = false, .exactKeys = true});
    auto refuse = [](const std::string& why) { return xerror::Detailed(xerror::CURRENCY_SETTER_WRONG, why); };
    if (!decoded) throw refuse(decoded.error.empty() ? "not a currency setting" : decoded.error);
    // Checks both lists and stops at the first unknown code. With Pay holding "USD" and "XYZ", and
    // only "USD" in the table, the refusal reads "XYZ is not in the currency table". Empty lists
    // pass.
    for (const auto* list : {&setting.Pay, &setting.View})
        for (const auto& code : *list)
            if (!consts::FindCurrency(code)) throw refuse(code + " is not in the currency table");
}

}  // namespace

adminForm::SysConfigGetRes config::SysGet(model::Context& ctx, const adminForm::SysConfigGetReq& req) {
    RequireAdmin(ctx);
    adminForm::SysConfigGetRes res;
    res.Value = dao::AdminConfigs.GetValue(ctx, req.Key);
    // Secrets never leave in clear: the console sees them masked and sends the mask back.
    if (const secret::Schema* schema = service::admin::SettingSchema(req.Key); schema && !res.Value.empty())
        res.Value = secret::MaskMembers(*schema, res.Value);
    // Only this key adds a sign-in address, built for the caller's own account and shop. Both ids
    // are fetched outside the try, so a missing one still ends the request.
    if (req.Key == "oauth") {
        int64_t userId = GetUserId(ctx);
        int64_t shopId = GetShopId(ctx);
        std::optional<adminForm::SysOauthConfig> oauth;
        try {
            oauth = logic::admin::google::InitConfig(ctx);
        } catch (const std::exception&) {
            // Without a Google client there is no sign-in address to offer.
        }
        // Stays outside the try: a missing client leaves the address empty, but an error while
        // building it reaches the caller.
        if (oauth) res.GoogleOauthUrl = logic::admin::google::MakeOauthUrl(ctx, *oauth, userId, shopId);
    }
    return res;
}

adminForm::SysConfigSetRes config::SysSet(model::Context& ctx, const adminForm::SysConfigSetReq& req) {
    RequireAdmin(ctx);
    // Runs before anything is read or stored, so a refused currency setting leaves the old one in
    // place.
    if (req.Key == "currency") RequireKnownCurrencies(req.Value);
    std::string value = req.Value;
    // A secret sent back as its mask keeps the stored secret.
    if (const secret::Schema* schema = service::admin::SettingSchema(req.Key))
        value = secret::KeepMaskedMembers(*schema, value, dao::AdminConfigs.Read(ctx, req.Key).text);
    try {
        // Only secret::Refused is translated below; other errors, such as a failed write, keep
        // their own type and code.
        dao::AdminConfigs.SetValue(ctx, req.Key, value);
    } catch (const secret::Refused& e) {
        // A text the setting's record does not allow is the sender's fault: code 1 with why.
        throw std::runtime_error(e.what());
    }
    return {};
}

input::SysConfigGetValueModel config::GetValue(model::Context& ctx, const adminForm::ConfigGetValueReq& req) {
    return service::sys::Config().GetValue(ctx, req.Key);
}

input::SysConfigNameUniqueModel config::NameUnique(model::Context& ctx,
                                                   const adminForm::ConfigNameUniqueReq& req) {
    return service::sys::Config().NameUnique(ctx, req.Name, req.Id);
}

void config::Delete(model::Context& ctx, const adminForm::ConfigDeleteReq& req) {
    RequireAdmin(ctx);
    service::sys::Config().Delete(ctx, {req.Id});
}

void config::Edit(model::Context& ctx, const adminForm::ConfigEditReq& req) {
    RequireAdmin(ctx);
    service::sys::Config().Edit(ctx, {req.Config});
}

input::SysConfigMaxSortModel config::MaxSort(model::Context& ctx, const adminForm::ConfigMaxSortReq& req) {
    return service::sys::Config().MaxSort(ctx, req.Id);
}

nlohmann::ordered_json config::View(model::Context& ctx, const adminForm::ConfigViewReq& req) {
    auto row = service::sys::Config().View(ctx, req.Id);
    return row ? rec::ToJson(*row) : nlohmann::ordered_json::object();
}

adminForm::ConfigListRes config::List(model::Context& ctx, const adminForm::ConfigListReq& req) {
    // Each filter is copied over as sent, including unset ones, so the service decides what an
    // empty name or range means.
    input::SysConfigListInp in;
    in.Page = req.Page.page;
    in.Limit = req.Page.limit;
    in.Name = req.Name;
    in.StartTime = req.Range.start_time;
    in.EndTime = req.Range.end_time;
    in.Status = req.Status.status;
    auto page = service::sys::Config().List(ctx, in);
    adminForm::ConfigListRes res;
    res.List = db::NullIfEmpty(std::move(page.list));
    res.Page = {in.Page, in.Limit, page.totalCount};
    return res;
}

}  // namespace adminController
