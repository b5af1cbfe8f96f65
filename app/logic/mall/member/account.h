// The storefront's account flows around IMallMember: registration codes by text message and
// e-mail, the mailed links of the password reset and the e-mail verification, and the password
// change. Codes, link ids and passwords are never logged.
//
// Redis keys:
//   "verify_phone_mall_" + phone / "verify_email_mall_" + address -> the code (600 s, app/com/vcode)
//   "reset_pwd_" + id / "verify_email_" + id                       -> the address (1800 s)
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/model/context.h"

namespace logic::mall {

inline constexpr int64_t kLinkTtl = 1800;

// Sends a registration code to the phone through the shop's store-service account (the mobile
// is the country code followed by the phone). REQUEST_PARAMETER_WRONG without a phone,
// CLICK_SPEED_TOO_FAST_ERR (app/com/vcode) with nothing stored; then the code is stored, and
// SHOP_DOES_NOT_EXIST, the client's error or SHOP_SMS_ERROR leave it stored.
void SendPhoneCode(model::Context& ctx, int64_t shopId, std::string_view countryCode, std::string_view phone);

// Sends a registration code to the address through the shop's SMTP settings:
// SHOP_DOES_NOT_EXIST, EMAIL_SETTER_WRONG, REQUEST_PARAMETER_WRONG without an address,
// CLICK_SPEED_TOO_FAST_ERR; the mail's failure after the code is stored.
void SendEmailCode(model::Context& ctx, int64_t shopId, std::string_view email);

enum class LinkKind { Reset, Verify };

// Mails a link (the client's entry link with "reset_id" / "verify_id" added) through the
// "send_email" queue. SHOP_DOES_NOT_EXIST, EMAIL_SETTER_WRONG; REQUEST_PARAMETER_WRONG unless
// the entry link is http(s) on a domain of the shop; CLICK_SPEED_TOO_FAST_ERR. An address
// without a member gets the same (empty) answer, with nothing stored or sent.
void ApplyLink(model::Context& ctx, int64_t shopId, LinkKind kind, std::string_view email,
               std::string_view entryLink);

// The reset link's new password: NO_CACHE for an unknown or used id, ACCOUNT_NOT_EXIST when
// the address has no member (the id stays); the id is used up on success.
void ConfirmReset(model::Context& ctx, std::string_view resetId, std::string_view newPassword);
// Marks the address of the verify link verified: NO_CACHE, ACCOUNT_NOT_EXIST; the id stays
// valid until it expires.
void ConfirmVerify(model::Context& ctx, std::string_view verifyId);

// "两次密码不一致" when the new passwords differ, IsPassWordSame's failures for a wrong
// current one; then the new password is stored.
void ChangePassword(model::Context& ctx, int64_t memberId, std::string_view current,
                    std::string_view password1, std::string_view password2);

// The member a password login signed in (the earliest with the phone, else the one with the
// e-mail); none when there is none; "sql执行异常: ..." on a database failure.
std::optional<uint64_t> LoginMemberId(model::Context& ctx, std::string_view phone, std::string_view email);

// Whether the link is http(s), without user information, on a domain of the shop.
bool IsShopLink(model::Context& ctx, int64_t shopId, std::string_view link);
// The link with "name=value" added to its query ("?" or "&"), before any fragment.
std::string WithParam(std::string_view link, std::string_view name, std::string_view value);
// The text with &, <, >, " and ' as HTML character references.
std::string HtmlEscape(std::string_view text);

}  // namespace logic::mall
