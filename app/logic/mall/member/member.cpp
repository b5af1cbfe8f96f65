/*
 * Registers members, signs them in, updates their profiles and binds them to shops. Login and
 * IsPassWordSame verify a password the same way and renew a hash in an older form, and Login ends
 * in GenerateToken, where the ban check is made. Register checks the shop's channel settings, the
 * address and the code before it inserts, and uses the code up only afterwards. Duplicates are
 * looked for before a write, but the database's unique keys have the last word, so error 1062
 * (MySQL's duplicate key) is handled at the writes.
 */
#include "app/logic/mall/member/member.h"

#include <ctime>
#include <stdexcept>

#include "app/com/captcha/captcha.h"
#include "app/com/comcontext.h"
#include "app/com/jwt/jwt.h"
#include "app/com/vcode/vcode.h"
#include "app/dao/list_count.h"
#include "app/dao/mall_members.h"
#include "app/dao/mall_shop_configs.h"
#include "app/dao/mall_shop_member.h"
#include "app/dao/shop_customer.h"
#include "db/error.h"
#include "utility/cfgutil/cfgutil.h"
#include "utility/charset/charset.h"
#include "utility/datetime.h"
#include "utility/logger.h"
#include "utility/password/password.h"
#include "app/utils/auth.h"
#include "utility/record/record_json.h"
#include "xerror/plain.h"
#include "xerror/xerror.h"

namespace logic::mall {
namespace {

constexpr size_t kSaltLength = 6;
// Both prefixes must equal the ones account.cpp issues codes under, or no code would ever match.
constexpr std::string_view kEmailCodePrefix = "verify_email_mall_";
constexpr std::string_view kPhoneCodePrefix = "verify_phone_mall_";

// A shop's "mall_registry_settings": which channels register, and which want a code.
struct Channel {
    bool Enable = false;
    bool Verify = false;
    static constexpr auto fields = std::tuple{
        rec::Field{"enable", &Channel::Enable},
        rec::Field{"verify", &Channel::Verify},
    };
};
// The flags start as false, so a channel that decoding leaves untouched is closed to registration.
struct RegistrySettings {
    Channel Email;
    Channel Phone;
    static constexpr auto fields = std::tuple{
        rec::Field{"email", &RegistrySettings::Email},
        rec::Field{"phone", &RegistrySettings::Phone},
    };
};

// The shop's settings; none when it has none (a failed read counts as none). A stored text
// that does not decode fails the registration.
std::optional<RegistrySettings> ReadRegistrySettings(model::Context& ctx, int64_t shopId) {
    std::string text;
    try {
        text = dao::MallShopConfigs.GetByShopIdName(ctx, shopId, "mall_registry_settings");
    } catch (const std::exception&) {
        // Without settings Register skips the channel switches and the code checks alike, so
        // registration is open rather than closed.
        return std::nullopt;
    }
    RegistrySettings s;
    auto r = rec::FromJsonText(text, s, rec::DecodeOptions{false});
    // Unlike a failed read, broken settings stop the registration, since treating them as none
    // would lift the shop's restrictions.
    if (!r.error.empty()) throw std::runtime_error("mall_registry_settings: " + r.error);
    return s;
}

int64_t CountEmail(model::Context& ctx, const std::string& email) {
    const auto& c = dao::MallMembers.Columns();
    return db::Mapped([&] { return dao::MallMembers.Ctx(ctx).Where(c.Email, email).Count(); });
}

// Whether the e-mail is the placeholder of a phone-only member.
bool IsPhoneMail(const std::string& email) { return email.find("@" + PhoneMailDomain()) != std::string::npos; }

void CheckCode(std::string_view prefix, const std::string& address, std::string_view code,
               const xerror::Error& wrong) {
    // A missing code is a bad request, while a wrong one gets the channel's own error. The code is
    // only checked here; Register uses it up after the insert.
    if (code.empty()) throw xerror::REQUEST_PARAMETER_WRONG;
    vcode::Check(prefix, address, code, wrong);
}

// Stores the password in the current form after an older hash matched; a failure only logs.
void Rehash(model::Context& ctx, uint64_t memberId, std::string_view plain) {
    try {
        const auto& c = dao::MallMembers.Columns();
        // Only the password column changes. The salt has to stay, because both password checks
        // refuse a member whose salt is empty.
        dao::MallMembers.Ctx(ctx).Where(c.MemberId, memberId).Update(db::Data{{c.Password, password::Hash(plain)}});
    } catch (const std::exception& e) {
        utility::Error(std::string("member password rehash failed: ") + e.what());
    }
}

}  // namespace

// The fallback lies under the reserved top-level name invalid, which never resolves, so mail to a
// placeholder reaches nobody. Keep the setting stable once phone-only members exist: placeholders
// under an earlier domain are no longer recognised, nor found when the same phone registers again.
std::string PhoneMailDomain() {
    std::string domain = cfgutil::Get("member.phoneMailDomain");
    return domain.empty() ? "phone.invalid" : domain;
}

std::string sMallMember::GenerateToken(model::Context& ctx, const input::MallMemberGenerateTokenInp& in) {
    if (in.MemberId == 0) throw std::runtime_error("用户id不能为空");
    // Checked here, before anything is issued, so Login needs no ban check of its own.
    dao::CheckNotBanned(ctx, in.MemberId, comContext::GetMallShopId(ctx));
    model::Identity user;
    user.Id = in.MemberId;
    user.Role = 1;
    user.Expires = jwt::Expires(jwt::kMallExpires);
    // Expires is a duration in seconds and Exp the moment it ends: at time 1000 with a duration of
    // 3600, Exp is 4600.
    user.Exp = static_cast<int64_t>(std::time(nullptr)) + user.Expires;
    user.App = "mall";
    user.Lang = in.Lang;
    user.Zone = in.Zone;
    return jwt::GenerateLoginMallMemberToken(ctx, user, false);
}

// A missing member must keep arriving as an exception: the link functions in account.cpp catch
// NO_DATA to recognise it.
entity::MallMembers sMallMember::GetMemberByEmail(model::Context& ctx, std::string_view email) {
    const auto& c = dao::MallMembers.Columns();
    return db::Mapped([&] {
        return dao::MallMembers.Ctx(ctx).Where(c.Email, std::string(email)).One<entity::MallMembers>();
    });
}

entity::MallMembers sMallMember::GetMemberByMemberId(model::Context& ctx, uint64_t memberId) {
    return dao::MallMembers.Profile(ctx, memberId);
}

// Despite its name it gives no yes or no: returning means the password matched, and each failure
// throws its own text. A match against an older hash also rewrites the stored one.
void sMallMember::IsPassWordSame(model::Context& ctx, int64_t memberId, std::string_view plain) {
    const auto& c = dao::MallMembers.Columns();
    auto row = db::Wrapped(
        [&] { return dao::MallMembers.Ctx(ctx).Where(c.MemberId, memberId).First<entity::MallMembers>(); });
    if (!row) throw std::runtime_error("数据不存在");
    if (row->Salt.empty()) throw std::runtime_error("用户信息错误");
    password::Check check = password::Verify(plain, row->Password, row->Salt);
    if (check == password::Check::Mismatch) throw std::runtime_error("密码不正确");
    if (check == password::Check::OkNeedsRehash) Rehash(ctx, row->MemberId, plain);
}

std::string sMallMember::Login(model::Context& ctx, const input::MallMemberLoginInp& in) {
    // Comes before the database read, so a wrong captcha costs neither a query nor a password
    // check.
    if (!captcha::VerifyString(in.Cid, in.Code)) throw xerror::INVALID_CAPTCHA;
    const auto& c = dao::MallMembers.Columns();
    std::optional<entity::MallMembers> row;
    try {
        auto q = dao::MallMembers.Ctx(ctx);
        // The phone is not unique: the earliest member with it signs in.
        row = in.Phone.empty() ? q.Where(c.Email, in.Email).First<entity::MallMembers>()
                               : q.Where(c.Phone, in.Phone).OrderAsc(c.MemberId).First<entity::MallMembers>();
    } catch (const std::exception&) {
        throw xerror::USER_INFO_ERROR;
    }
    // An unknown member, an empty salt, a wrong password and a failed read all give the same
    // error, so the answer does not tell which it was.
    if (!row || row->Salt.empty()) throw xerror::USER_INFO_ERROR;
    password::Check check = password::Verify(in.Password, row->Password, row->Salt);
    if (check == password::Check::Mismatch) throw xerror::USER_INFO_ERROR;
    if (check == password::Check::OkNeedsRehash) Rehash(ctx, row->MemberId, in.Password);
    return GenerateToken(ctx, {static_cast<int64_t>(row->MemberId), in.Lang, in.Zone});
}

entity::MallMembers sMallMember::Profile(model::Context& ctx, uint64_t memberId) {
    return dao::MallMembers.Profile(ctx, memberId);
}

// The order matters: password rule, channel settings, duplicate e-mail, code, insert, and only
// then the codes are used up. The social flag lifts the code checks but not the channel switches
// or the duplicate checks.
int64_t sMallMember::Register(model::Context& ctx, const entity::MallMembers& member, int64_t shopId,
                              std::string_view code, bool social) {
    utils::auth::RequireNewPassword(member.Password);
    auto settings = ReadRegistrySettings(ctx, shopId);
    if (settings) {
        if (!member.Phone.empty() && !settings->Phone.Enable) throw xerror::SET_CONFIG_EMAIL_ENABLE_ERROR;
        if (!member.Email.empty() && !settings->Email.Enable) throw xerror::SET_CONFIG_PHONE_ENABLE_ERROR;
    }
    bool emailCode = false, phoneCode = false;
    if (!member.Email.empty()) {
        // Asked before the code, so a taken address is reported as taken even when the code is
        // wrong.
        if (CountEmail(ctx, member.Email) > 0) throw xerror::EMAIL_EXIST;
        if (settings && settings->Email.Verify && !social) {
            CheckCode(kEmailCodePrefix, member.Email, code, xerror::EMAIL_CODE_ERROR);
            // Remembers that this code was really checked, so that only such a code is used up at
            // the end.
            emailCode = true;
        }
    }
    if (!member.Phone.empty() && settings && settings->Phone.Verify && !social) {
        CheckCode(kPhoneCodePrefix, member.Phone, code, xerror::PHONE_CODE_ERROR);
        phoneCode = true;
    }
    // A fresh row takes only the listed fields, so an id, ban flag or verified status set by the
    // caller is not stored.
    entity::MallMembers row;
    row.Nick = member.Nick;
    row.LastName = member.LastName;
    row.FirstName = member.FirstName;
    row.Email = member.Email;
    row.Phone = member.Phone;
    row.Avatar = member.Avatar;
    // A phone-only member gets an e-mail built from the phone, which lets the unique e-mail key
    // guard phones as well: phone 555 is stored as 555, an at sign and the placeholder domain. A
    // second phone-only registration with 555 then collides.
    if (row.Email.empty() && !row.Phone.empty()) row.Email = row.Phone + "@" + PhoneMailDomain();
    // Chosen once for both the count below and the failed insert, so a clash over a placeholder is
    // reported as a taken phone.
    const xerror::Error& taken = IsPhoneMail(row.Email) ? xerror::PHONE_EXIST : xerror::EMAIL_EXIST;
    // The earlier count saw only an e-mail given by the caller; this one also covers the
    // placeholder.
    if (CountEmail(ctx, row.Email) > 0) throw taken;

    row.CreateTime = utility::DateTime::Now();
    // password::Hash does not take the salt, but it must be filled: Login and IsPassWordSame turn
    // away members without one.
    row.Salt = charset::RandomCreateBytes(kSaltLength);
    row.Password = password::Hash(member.Password);
    row.IsBanned = 0;
    row.EmailVerifyStatus = 0;
    uint64_t id = 0;
    try {
        id = dao::MallMembers.InsertData(ctx, row);
    } catch (const db::DbError& e) {
        // The unique e-mail key settles a registration racing this one.
        if (e.Number() == 1062) throw taken;
        // Must stay inside the handler, since std::current_exception is set only while an
        // exception is being handled.
        throw *xerror::ormError::Handle(std::current_exception());
    }
    // Used up only once the member is stored, so a failed insert leaves the code valid for another
    // try.
    if (emailCode) vcode::Use(kEmailCodePrefix, member.Email, code);
    if (phoneCode) vcode::Use(kPhoneCodePrefix, member.Phone, code);
    return static_cast<int64_t>(id);
}

uint64_t sMallMember::Update(model::Context& ctx, const entity::MallMembers& member) {
    if (member.MemberId == 0) throw std::runtime_error("member_id不能为空");
    const auto& c = dao::MallMembers.Columns();
    // The member's own row is left out, so saving an unchanged e-mail or phone is not taken for a
    // duplicate.
    auto others = [&](std::string_view column, const std::string& value) {
        return dao::MallMembers.Ctx(ctx).Where(column, value).WhereNot(c.MemberId, member.MemberId).Count() > 0;
    };
    if (!member.Email.empty() && others(c.Email, member.Email)) throw xerror::EMAIL_EXIST;
    if (!member.Phone.empty() && others(c.Phone, member.Phone)) throw xerror::PHONE_EXIST;
    // Only these fields travel on; a nick, password or salt set in the input has no effect here.
    dao::MemberProfile p;
    p.Phone = member.Phone;
    p.Email = member.Email;
    p.Avatar = member.Avatar;
    p.LastIp = member.LastIp;
    p.LastName = member.LastName;
    p.FirstName = member.FirstName;
    try {
        // One transaction keeps the verified status and the new e-mail in step. The lambda's ctx
        // hides the outer one on purpose: queries must use it to take part in the transaction.
        dao::MallMembers.Transaction(ctx, [&](model::Context& ctx, db::Tx&) {
            if (!member.Email.empty()) {
                // The row lock keeps the e-mail compared here from changing before the profile is
                // written.
                auto current = dao::MallMembers.Ctx(ctx)
                                   .Where(c.MemberId, member.MemberId)
                                   .ForUpdate()
                                   .Value<std::string>(c.Email);
                // A new address has not been verified yet, so the status falls back to 0; saving
                // the same address keeps it. No value means the member does not exist.
                if (current && *current != member.Email)
                    dao::MallMembers.Ctx(ctx)
                        .Where(c.MemberId, member.MemberId)
                        .Update(db::Data{{c.EmailVerifyStatus, 0}});
            }
            dao::MallMembers.Update(ctx, member.MemberId, p);
        });
    } catch (const db::DbError& e) {
        // Another request can take the address between the count and this write. A phone may be
        // shared, so the duplicate key is reported as the e-mail.
        if (e.Number() == 1062) throw xerror::EMAIL_EXIST;
        throw;
    }
    return member.MemberId;
}

// The columns are written just as the caller gives them, without duplicate checks, and an id that
// matches no row is not reported.
void sMallMember::UpdateByMemberID(model::Context& ctx, uint64_t memberId, const db::Data& data) {
    const auto& c = dao::MallMembers.Columns();
    db::Mapped([&] { dao::MallMembers.Ctx(ctx).Where(c.MemberId, memberId).Update(data); });
}

void sMallShopMember::Addrelation(model::Context& ctx, const entity::MallShopMember& row) {
    try {
        // Only whether it throws matters. A row already there is left as it is, so binding again
        // does not lift a ban.
        Get(ctx, row.ShopId, row.MemberId);
        return;
    } catch (const std::exception&) {
        // Not bound yet (or the read failed): bind.
    }
    const auto& c = dao::MallShopMember.Columns();
    try {
        // Only the two ids are taken from the input; a new binding starts unbanned whatever the
        // caller set.
        dao::MallShopMember.Ctx(ctx).Insert(
            db::Data{{c.ShopId, row.ShopId}, {c.MemberId, row.MemberId}, {c.IsBanned, 0}});
    } catch (const db::DbError& e) {
        if (e.Number() == 1062) return;  // bound meanwhile by a concurrent request
        throw xerror::PlainError("sql执行异常: %s", {e.what()});
    }
}

// Throws when the member is not bound to the shop, which Addrelation relies on.
entity::MallShopMember sMallShopMember::Get(model::Context& ctx, int64_t shopId, int64_t memberId) {
    const auto& c = dao::MallShopMember.Columns();
    return dao::MallShopMember.Ctx(ctx)
        .Where(c.ShopId, shopId)
        .Where(c.MemberId, memberId)
        .One<entity::MallShopMember>();
}

namespace {
// The field names must match the columns List selects, so change the two together.
struct MemberShopRow {
    uint64_t MemberId = 0;
    std::string Nick;
    std::string Email;
    std::optional<utility::DateTime> CreateTime;
    // Empty for a member without any shop, where the left join yields NULL.
    std::optional<int64_t> ShopId;
    static constexpr auto fields = std::tuple{
        rec::Field{"member_id", &MemberShopRow::MemberId},   rec::Field{"nick", &MemberShopRow::Nick},
        rec::Field{"email", &MemberShopRow::Email},          rec::Field{"create_time", &MemberShopRow::CreateTime},
        rec::Field{"shop_id", &MemberShopRow::ShopId},
    };
};
}  // namespace

// Without a shop, rows stand for bindings rather than members: one bound to 3 shops appears 3
// times and counts 3 times in the total.
std::pair<std::vector<input::AllShopMemberList>, int64_t> sMallShopMember::List(
    model::Context& ctx, const input::MallShopMemberListInp& in) {
    // A shop's customers are read from its member rows, along their key (shop_id, member_id)
    // newest member first, each joined to its member: a page reads its own rows, never the whole
    // shop's, and the total is the list's short-lived count (app/dao/list_count.h). Without a
    // shop, every member with the shop rows it has.
    auto q = in.ShopId > 0 ? dao::MallShopMember.Ctx(ctx)
                                 .As("s")
                                 .InnerJoin(dao::MallMembers.Meta(), "m", "m.member_id = s.member_id")
                                 .Where("s.shop_id", in.ShopId)
                           : dao::MallMembers.Ctx(ctx).As("m").LeftJoin(dao::MallShopMember.Meta(), "s",
                                                                         "s.member_id = m.member_id");
    return db::Mapped([&] {
        std::pair<std::vector<input::AllShopMemberList>, int64_t> out;
        // The shop's total may come from the cache, so just after a change it can differ from the
        // rows read below.
        out.second = in.ShopId > 0 ? dao::CachedCount(ctx, "customers", q) : q.Count();
        auto rows = q.Fields("m.member_id, m.nick, m.email, m.create_time, s.shop_id")
                        .OrderDesc(in.ShopId > 0 ? "s.member_id" : "m.member_id")
                        .Page(in.Page, in.Limit)
                        .All<MemberShopRow>();
        // The shop id leaves as text: 7 becomes "7", and a member without a shop gets an empty
        // string.
        for (auto& r : rows)
            out.first.push_back({r.MemberId, std::move(r.Nick), std::move(r.Email), r.CreateTime,
                                 r.ShopId ? std::to_string(*r.ShopId) : ""});
        return out;
    });
}

}  // namespace logic::mall
