/*
 * Issues registration codes by text message and e-mail, mails links for password reset and e-mail
 * verification, and carries out what those links and the password form ask for. A link's id is
 * stored against the address before the mail is queued, and the confirm functions turn the id back
 * into the address and then into a member. Codes sent here are checked later by
 * sMallMember::Register, which must use the same key prefixes and the same spelling of the
 * address. Each sender goes through the throttle before it stores anything.
 */
#include "app/logic/mall/member/account.h"

#include <nlohmann/json.hpp>
#include <stdexcept>

#include "app/com/jwt/jwt.h"
#include "app/com/vcode/vcode.h"
#include "app/dao/mall_members.h"
#include "app/dao/mall_shops.h"
#include "app/service/admin/shop.h"
#include "app/service/admin/shopdomain.h"
#include "app/service/job/job.h"
#include "app/service/kfkservice/kfkservice.h"
#include "app/service/mall/member.h"
#include "app/service/admin/email.h"
#include "app/service/msgservice/mailservice/mailservice.h"
#include "app/service/redisservice/redisservice.h"
#include "app/service/transport/transport.h"
#include "db/error.h"
#include "internal/http/request.h"
#include "utility/charset/charset.h"
#include "utility/password/password.h"
#include "app/utils/auth.h"
#include "xerror/xerror.h"

namespace logic::mall {
namespace {

constexpr size_t kLinkIdLength = 32;

std::string ClientIp(const model::Context& ctx) { return ctx.Request ? ctx.Request->ClientIp() : ""; }

// The shop with its mail settings: SHOP_DOES_NOT_EXIST, other failures as they come,
// EMAIL_SETTER_WRONG without mail settings.
dao::Shop MailShop(model::Context& ctx, int64_t shopId) {
    dao::Shop shop;
    try {
        shop = service::admin::Shop().GetFullShopInfoByShopId(ctx, shopId);
    } catch (const xerror::Error& e) {
        // Only the missing row is renamed; other failures keep their own error, so an outage is
        // not reported as a missing shop.
        if (e == xerror::NO_DATA) throw xerror::SHOP_DOES_NOT_EXIST;
        throw;
    }
    if (!shop.EmailSetter) throw xerror::EMAIL_SETTER_WRONG;
    return shop;
}

// Changes only ASCII letters, whatever the locale, and keeps the length, so an offset found in the
// result also fits the original text.
std::string Lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// The domain must be registered and belong to this very shop; one held by another shop does not
// count.
bool DomainOfShop(model::Context& ctx, int64_t shopId, const std::string& host) {
    auto row = service::admin::Shopdomain().One(ctx, host);
    return row && row->ShopId == shopId;
}

// The member the link is for, if any.
bool HasMember(model::Context& ctx, std::string_view email) {
    // GetMemberByEmail reports a missing member by throwing NO_DATA, so the exception is the
    // negative answer here.
    try {
        service::mall::MallMember().GetMemberByEmail(ctx, email);
        return true;
    } catch (const xerror::Error& e) {
        if (e == xerror::NO_DATA) return false;
        throw;
    }
}

// The member of the link's stored address: ACCOUNT_NOT_EXIST when there is none.
entity::MallMembers LinkMember(model::Context& ctx, const std::string& email) {
    try {
        return service::mall::MallMember().GetMemberByEmail(ctx, email);
    } catch (const xerror::Error& e) {
        if (e == xerror::NO_DATA) throw xerror::ACCOUNT_NOT_EXIST;
        throw;
    }
}

// A new password ends the member's tokens issued before it (first: should the write fail, the
// member only signs in again).
void SetPassword(model::Context& ctx, uint64_t memberId, std::string_view plain) {
    // Checked before the tokens are ended, so a refused password signs nobody out.
    utils::auth::RequireNewPassword(plain);
    jwt::EndMemberTokens(static_cast<int64_t>(memberId), 0, false);
    const auto& c = dao::MallMembers.Columns();
    service::mall::MallMember().UpdateByMemberID(ctx, memberId, db::Data{{c.Password, password::Hash(plain)}});
}

}  // namespace

void SendPhoneCode(model::Context& ctx, int64_t shopId, std::string_view countryCode, std::string_view phone) {
    if (phone.empty()) throw xerror::REQUEST_PARAMETER_WRONG;
    vcode::Throttle("phone", phone, ClientIp(ctx));
    // The code is stored under the phone without its country code, while the message goes to both
    // joined: with 86 and 555 it is sent to 86555 and kept under verify_phone_mall_555. Register
    // looks it up by the member's phone, so that must be 555 too.
    std::string code = vcode::Issue("verify_phone_mall_", phone);
    nlohmann::ordered_json body = {
        {"mobile", std::string(countryCode) + std::string(phone)},
        {"message", "【岚汐】验证码为" + code + "，请于10分钟内填写。如非本人操作，请忽略本短信。"},
    };
    std::optional<entity::MallShops> shop;
    try {
        shop = dao::MallShops.Ctx(ctx).Where(dao::MallShops.Columns().ShopId, shopId).First<entity::MallShops>();
    } catch (const std::exception&) {
        // If this call returns, shop is still empty and the check below reports it as missing.
        xerror::MissingUnlessBusy(xerror::SHOP_DOES_NOT_EXIST);
    }
    if (!shop) throw xerror::SHOP_DOES_NOT_EXIST;
    // Built outside the try so that a failure to set up the client keeps its own error; only a
    // failed send becomes SHOP_SMS_ERROR.
    transport::Client client = transport::NewClient(shopId, shop->AuthSerialNo);
    try {
        client.Do("POST", "/v1/service/sms/send", body.dump());
    } catch (const std::exception&) {
        throw xerror::SHOP_SMS_ERROR;
    }
}

void SendEmailCode(model::Context& ctx, int64_t shopId, std::string_view email) {
    // Comes first so that a shop unable to send mail is refused before the throttle is consulted
    // or a code issued.
    dao::Shop shop = MailShop(ctx, shopId);
    if (email.empty()) throw xerror::REQUEST_PARAMETER_WRONG;
    vcode::Throttle("email", email, ClientIp(ctx));
    mailservice::Message mail;
    mail.To = {std::string(email)};
    mail.Subject = "Verify Email";
    mail.Body = "Your verification code is:\n\n" + vcode::Issue("verify_email_mall_", email);
    service::admin::SendShopMail(mail, shop.MallShops);
}

void ApplyLink(model::Context& ctx, int64_t shopId, LinkKind kind, std::string_view email,
               std::string_view entryLink) {
    // Called only for its checks; the mail itself is sent later by the queue's consumer, from the
    // shop id in the message.
    MailShop(ctx, shopId);
    if (email.empty() || !IsShopLink(ctx, shopId, entryLink)) throw xerror::REQUEST_PARAMETER_WRONG;
    bool reset = kind == LinkKind::Reset;
    // Reset and verify requests are throttled under separate names, so asking for one does not
    // hold up the other.
    vcode::Throttle(reset ? "reset" : "verify", email, ClientIp(ctx));
    // A reset link goes out whether or not the address has a member (its confirm then answers
    // ACCOUNT_NOT_EXIST); a verify link only to a member.
    if (!reset && !HasMember(ctx, email)) return;

    std::string id = charset::RandomCreateBytes(kLinkIdLength);
    // Stored before the message is queued, so the id is already known when the mail arrives. The
    // prefix depends on the kind, so a verify id cannot be used to reset a password.
    redisservice::NewRedisService().Set((reset ? "reset_pwd_" : "verify_email_") + id, email, kLinkTtl);
    // Escaped after the parameter is added, because the joining ampersand must be escaped as well
    // inside the href attribute.
    std::string href = HtmlEscape(WithParam(entryLink, reset ? "reset_id" : "verify_id", id));
    kfkservice::MessageEmail message;
    message.ShopID = shopId;
    message.ReceiveEmail = std::string(email);
    if (reset) {
        message.Subject = "Reset Password";
        message.Content = "Visit the link below to reset your password: <a href=\"" + href + "\">" +
                          HtmlEscape("Reset password entry") + "</a>";
    } else {
        message.Subject = "Verify Email";
        message.Content = "Visit the link below to verify your email: <a href=\"" + href + "\">" +
                          HtmlEscape("Verify email entry") + "</a>";
    }
    job::SendMsg(ctx, message, "send_email");
}

void ConfirmReset(model::Context& ctx, std::string_view resetId, std::string_view newPassword) {
    auto rs = redisservice::NewRedisService();
    std::string key = "reset_pwd_" + std::string(resetId);
    entity::MallMembers member = LinkMember(ctx, rs.MustGetString(key));
    SetPassword(ctx, member.MemberId, newPassword);
    // Deleted last: when the lookup, the password rule or the write throws, the link still works
    // for another try.
    rs.Delete(key);
}

void ConfirmVerify(model::Context& ctx, std::string_view verifyId) {
    auto rs = redisservice::NewRedisService();
    entity::MallMembers member = LinkMember(ctx, rs.MustGetString("verify_email_" + std::string(verifyId)));
    const auto& c = dao::MallMembers.Columns();
    // Writing 1 again on a second visit changes nothing, so the id need not be used up.
    service::mall::MallMember().UpdateByMemberID(ctx, member.MemberId, db::Data{{c.EmailVerifyStatus, 1}});
}

void ChangePassword(model::Context& ctx, int64_t memberId, std::string_view current,
                    std::string_view password1, std::string_view password2) {
    if (password1 != password2) throw std::runtime_error("两次密码不一致");
    // Returns nothing and throws on a mismatch, so reaching the next line means the current
    // password was right.
    service::mall::MallMember().IsPassWordSame(ctx, memberId, current);
    SetPassword(ctx, static_cast<uint64_t>(memberId), password1);
}

std::optional<uint64_t> LoginMemberId(model::Context& ctx, std::string_view phone, std::string_view email) {
    const auto& c = dao::MallMembers.Columns();
    // Must choose the member exactly as sMallMember::Login does (phone before e-mail, lowest id
    // for a shared phone), or the id would belong to someone other than the member signed in.
    return db::Wrapped([&] {
        auto q = dao::MallMembers.Ctx(ctx);
        q = phone.empty() ? q.Where(c.Email, std::string(email))
                          : q.Where(c.Phone, std::string(phone)).OrderAsc(c.MemberId);
        return q.Value<uint64_t>(c.MemberId);
    });
}

bool IsShopLink(model::Context& ctx, int64_t shopId, std::string_view link) {
    std::string lower = Lower(link);
    // The scheme is matched in lower case, and start is the length to skip: 8 for https, 7 for
    // http, with 0 meaning neither.
    size_t start = lower.starts_with("https://") ? 8 : lower.starts_with("http://") ? 7 : 0;
    if (start == 0) return false;
    // Browsers strip tabs and line breaks and read a backslash as a slash, so with these
    // characters they could open another host than the one read below. The unsigned type keeps
    // bytes from 0x80 up from comparing as negative and being refused.
    for (unsigned char c : link)
        if (c <= 0x20 || c == 0x7f || c == '\\') return false;
    std::string_view authority = link.substr(start);
    // The authority ends at the first slash, question mark or hash; without one it is the whole
    // rest.
    authority = authority.substr(0, authority.find_first_of("/?#"));
    if (authority.empty() || authority.find('@') != std::string_view::npos) return false;
    // Cuts the port: shop:8443 gives shop. Without a colon rfind yields npos and the text stays
    // whole.
    std::string_view host = authority.substr(0, authority.rfind(':'));
    if (host.empty()) return false;
    // Tried as typed first, then in lower case, so a link in mixed case also finds a domain stored
    // in lower case.
    return DomainOfShop(ctx, shopId, std::string(host)) || DomainOfShop(ctx, shopId, Lower(host));
}

// A parameter behind the hash would not reach the server, so the fragment is split off and put
// back last: /p?a=1#top with reset_id and X becomes /p?a=1&reset_id=X#top. Name and value are
// inserted as given, so they must already be fit for a query.
std::string WithParam(std::string_view link, std::string_view name, std::string_view value) {
    size_t hash = link.find('#');
    std::string_view base = link.substr(0, hash);
    std::string out(base);
    out += base.find('?') == std::string_view::npos ? '?' : '&';
    out += std::string(name) + "=" + std::string(value);
    if (hash != std::string_view::npos) out += link.substr(hash);
    return out;
}

// Works in one pass over the source, so the ampersands it writes are not escaped again.
std::string HtmlEscape(std::string_view text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&#39;"; break;
            default: out += c;
        }
    }
    return out;
}

}  // namespace logic::mall
