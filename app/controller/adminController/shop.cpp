/*
 * Serves the console's shop pages: listing, creating and renaming shops, showing the caller's
 * shop, binding shops to staff sub-accounts, switching the signed-in shop and reading the shop's
 * funds. The account, sub-account and shop ids of the caller come from the request context, and
 * ids sent in a request are checked against them before they are used for a change. Switching
 * reads the account row, builds a new identity for the target shop and signs it in, so the caller
 * continues with a new token. Email passwords are masked before a shop is returned.
 */
#include "app/controller/adminController/shop.h"

#include <algorithm>
#include <exception>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/com/comcontext.h"
#include "app/controller/adminController/base.h"
#include "app/controller/adminController/storeservice.h"
#include "app/dao/admin_member.h"
#include "app/model/entity/admin_member.h"
#include "app/model/entity/admin_submember.h"
#include "app/dao/admin_submember.h"
#include "app/logic/admin/member/accounts.h"
#include "app/logic/admin/shop/scope.h"
#include "app/model/do/admin_member.h"
#include "app/model/do/admin_submember.h"
#include "app/service/admin/shop.h"
#include "app/service/admin/submember.h"
#include "app/service/transport/transport.h"
#include "db/error.h"
#include "utility/datetime.h"
#include "utility/logger.h"
#include "utility/record/record_json.h"
#include "utility/secret/schema.h"
#include "utility/secret/secret_json.h"
#include "xerror/plain.h"
#include "xerror/xerror.h"

namespace adminController {
namespace {

// Works on the stored settings text, letting the EmailSetter schema decide which members to mask.
// An empty text has no members and goes back as it is.
std::string MaskedEmailSetter(const std::string& stored) {
    if (stored.empty()) return stored;
    return secret::MaskMembers(secret::SchemaOf<mailservice::EmailSetter>(), stored);
}

// The values are positional and must keep the field order of ShopRow. The setters stay raw stored
// text here, whereas InfoOf returns the ones dao::Shop carries as separate members.
adminForm::ShopRow RowOf(const entity::MallShops& s) {
    return {s.ShopId,        s.UserId,        s.Title,         s.Logo,
            s.Address,       s.ShippingPolicy, s.CurrencySetter, s.PaymentSetter,
            MaskedEmailSetter(s.EmailSetter), s.AdminEmails, s.AuthSerialNo, s.Money,
            s.CreateTime,    s.UpdateTime};
}

// Shared by GetInfo and Info. Plain columns come from the shop row, the currency, payment and
// email settings from the members dao::Shop holds beside it.
adminForm::ShopInfoRes InfoOf(model::Context& ctx) {
    dao::Shop shop = service::admin::Shop().GetFullShopInfoByShopId(ctx, GetShopId(ctx));
    // This reference stays usable after the moves below, because they take other members of shop
    // and leave MallShops alone.
    const entity::MallShops& s = shop.MallShops;
    adminForm::ShopInfoRes res;
    res.shop_id = s.ShopId;
    res.user_id = s.UserId;
    res.title = s.Title;
    res.logo = s.Logo;
    res.address = s.Address;
    res.shipping_policy = s.ShippingPolicy;
    res.currency_setter = std::move(shop.CurrencySetter);
    res.payment_setter = shop.PaymentSetter;
    res.email_setter = std::move(shop.EmailSetter);
    // Only a password that is set is replaced, so an empty one still shows that none is stored.
    if (res.email_setter && !res.email_setter->Password.empty()) res.email_setter->Password = "******";
    res.admin_emails = s.AdminEmails;
    res.auth_serial_no = s.AuthSerialNo;
    res.money = s.Money;
    res.create_time = s.CreateTime;
    res.update_time = s.UpdateTime;
    return res;
}

// The sub-account must be one of the caller's account.
void RequireOwnSubmember(model::Context& ctx, int64_t subId) {
    const auto& cols = dao::AdminSubmember.Columns();
    int64_t n = db::Mapped([&] {
        return dao::AdminSubmember.Ctx(ctx).Where(cols.Id, subId).Where(cols.Pmemberid, GetUserId(ctx)).Count();
    });
    // An unknown sub-account and one of another merchant both count 0 and get the same answer. An
    // id of 0 or below is refused whatever the count says.
    if (subId <= 0 || n == 0) throw xerror::NO_PERMISSION_SHOP;
}

void LogInput(const char* what, const rec::Json& input) { utility::Info(std::string(what) + " 参数: " + input.dump()); }

// The account row of the switch, read by its id: "sql执行异常: ..." when the read fails, "数据不存在"
// when there is none.
template <class Entity, class Dao>
Entity AccountRow(model::Context& ctx, const Dao& dao, int64_t id) {
    auto row = db::Wrapped([&] { return dao.Ctx(ctx).Where(dao.Columns().Id, id).template First<Entity>(); });
    if (!row) throw std::runtime_error("数据不存在");
    return *row;
}

// Issues the token of the identity and records it on the account row (auth key, visits, time,
// address); a failure after the token was issued takes the token back.
template <class Change, class Row, class Dao>
adminForm::ShopChangeRes SwitchTo(model::Context& ctx, const Dao& dao, const Row& row, model::Identity user) {
    // Must come before SignIn, because the identity is moved into that call.
    logic::admin::accounts::FillIdentity(user, row);
    return logic::admin::accounts::SignIn(ctx, std::move(user), [&](const std::string& authKey, int32_t now) {
        // A switch asks for no password, so the check result is passed as Ok. The change is built
        // from the row read earlier and written back to the row with the same id.
        auto change = logic::admin::accounts::LoginChange<Change>(ctx, row, authKey, now, password::Check::Ok, "");
        dao.Ctx(ctx).Where(dao.Columns().Id, row.Id).Update(change);
    });
}

}  // namespace

adminForm::ShopListRes shop::List(model::Context& ctx, const adminForm::ShopListReq& req) {
    // The sub-account id goes along with the account id, since the service lists different shops
    // for a merchant and for its staff.
    service::admin::ShopListFilter filter{static_cast<uint64_t>(GetUserId(ctx)), comContext::GetSubMemberId(ctx),
                                          req.Page.page, req.Page.limit};
    service::admin::ShopPage page = service::admin::Shop().List(ctx, filter);
    adminForm::ShopListRes res;
    for (const auto& s : page.List) res.list.push_back(RowOf(s));
    res.Page = {req.Page.page, req.Page.limit, page.Total};
    return res;
}

void shop::UpdateBind(model::Context& ctx, const adminForm::ShopUpdateBindReq& req) {
    RequireOwnSubmember(ctx, req.member_id);
    // An empty list has no shops to check and goes straight to the replacement, which then binds
    // none.
    if (!req.shop_ids.empty()) {
        const auto& cols = dao::MallShops.Columns();
        // Despite its name, this counts the listed shops that do belong to the caller's account.
        int64_t foreign = db::Mapped([&] {
            return dao::MallShops.Ctx(ctx)
                .WhereIn(cols.ShopId, req.shop_ids)
                .Where(cols.UserId, GetUserId(ctx))
                .Count();
        });
        // Counted over distinct ids: a list naming one shop twice stays valid.
        std::vector<int64_t> ids = req.shop_ids;
        // std::unique drops only neighbouring duplicates, hence the sort, done on a copy. For {7,
        // 3, 7} the distinct ids are {3, 7}, so the count must be 2; if shop 7 belonged to someone
        // else it would be 1 and the call would be refused.
        std::sort(ids.begin(), ids.end());
        ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
        if (foreign != static_cast<int64_t>(ids.size())) throw xerror::NO_PERMISSION_SHOP;
    }
    service::admin::Shop().UpdateBindShop(ctx, req.member_id, req.shop_ids);
}

adminForm::ShopGetBindRes shop::GetBindShop(model::Context& ctx, const adminForm::ShopGetBindReq& req) {
    LogInput("get_bind_shop", rec::ToJson(req));
    // The bindings are read by the sub-account id alone, so ownership has to be settled first.
    RequireOwnSubmember(ctx, req.member_id);
    return {service::admin::Submembershop().GetAllBindShop(ctx, req.member_id)};
}

adminForm::ShopInfoRes shop::GetInfo(model::Context& ctx, const adminForm::ShopGetInfoReq&) { return InfoOf(ctx); }

adminForm::ShopInfoRes shop::Info(model::Context& ctx, const adminForm::ShopInfoReq&) { return InfoOf(ctx); }

adminForm::ShopAddRes shop::Add(model::Context& ctx, const adminForm::ShopAddReq& req) {
    // Stands before both branches, so a sub-account can neither create nor rename a shop.
    if (comContext::GetSubMemberId(ctx) > 0) throw std::runtime_error("子商户不能添加店铺");
    int64_t accountId = GetUserId(ctx);
    if (req.shop_id <= 0) {
        entity::MallShops row;
        row.UserId = accountId;
        row.Title = req.title;
        row.Address = req.address;
        row.CreateTime = utility::DateTime::Now();
        // Any failure of the insert is rethrown as a plain error that carries the original text.
        try {
            return {service::admin::Shop().Add(ctx, row)};
        } catch (const std::exception& e) {
            throw xerror::PlainError("sql执行异常: %s", {e.what()});
        }
    }
    entity::MallShops stored;
    try {
        stored = service::admin::Shop().GetByShopId(ctx, req.shop_id);
    } catch (const xerror::Error&) {
        throw xerror::NO_PERMISSION_SHOP;  // a missing shop answers as another merchant's
    }
    // The update below is keyed by the shop id only, which makes this comparison the ownership
    // check for a rename.
    if (stored.UserId != accountId) throw xerror::NO_PERMISSION_SHOP;
    try {
        // Only title and address are named in the data, so a rename leaves the owner and the
        // settings out of the write.
        service::admin::Shop().Update(ctx, req.shop_id, db::Data{{"title", req.title}, {"address", req.address}});
    } catch (const std::exception& e) {
        throw xerror::PlainError("sql执行异常: %s", {e.what()});
    }
    return {req.shop_id};
}

adminForm::ShopChangeRes shop::ChangeShop(model::Context& ctx, const adminForm::ShopChangeReq& req) {
    LogInput("change_shop", rec::ToJson(req));
    int64_t current = GetShopId(ctx);
    utility::Info("token中的shop_id:" + std::to_string(current));
    if (req.shop_id == current) throw std::runtime_error("店铺相同，不能切换");
    GetUserId(ctx);
    // Has to pass before an identity is built, because the new token will carry this shop id.
    logic::admin::RequireCallerShop(ctx, req.shop_id);

    model::Identity user;
    user.ShopId = req.shop_id;
    int64_t subId = comContext::GetSubMemberId(ctx);
    // Below 1 means the merchant's own account is signed in; otherwise the sub-account's row is
    // used.
    if (subId < 1) {
        auto row = AccountRow<entity::AdminMember>(ctx, dao::AdminMember, GetUserId(ctx));
        user.Id = row.Id;
        user.Role = row.Role;
        return SwitchTo<do_::AdminMember>(ctx, dao::AdminMember, row, std::move(user));
    }
    auto row = AccountRow<entity::AdminSubmember>(ctx, dao::AdminSubmember, subId);
    // The identity's Id is the merchant's, not the sub-account's: sub-account 12 of merchant 5
    // gets Id 5, SubMemberId 12 and PmemberId 5. Account checks through the user id therefore keep
    // working on the merchant.
    user.Id = row.Pmemberid;
    user.SubMemberId = row.Id;
    user.PmemberId = row.Pmemberid;
    user.Role = 0;
    return SwitchTo<do_::AdminSubmember>(ctx, dao::AdminSubmember, row, std::move(user));
}

namespace {
// The part of the platform's reply that is read here: {"data": {"funds": 12.5}} yields 12.5.
struct FundsData {
    double funds = 0;
    static constexpr auto fields = std::tuple{rec::Field{"funds", &FundsData::funds}};
};
struct FundsReply {
    FundsData data;
    static constexpr auto fields = std::tuple{rec::Field{"data", &FundsReply::data}};
};
}  // namespace

adminForm::ShopFundsRes shop::Funds(model::Context& ctx, const adminForm::ShopFundsReq&) {
    transport::Client client = ShopStoreClient(ctx);
    FundsReply reply;
    // The target must be set before Do, which fills it, and has to live until the value is read
    // afterwards.
    client.SetResult(&reply);
    client.Do("POST", "/v1/service/store/funds", "");
    return {reply.data.funds};
}

}  // namespace adminController
