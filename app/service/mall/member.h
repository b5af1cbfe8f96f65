// IMallMember and IMallShopMember: storefront member accounts (one `mall_members` row per
// person, platform-wide) and the shops they belong to (`mall_shop_member`).
//
// Passwords are stored as Argon2id hashes; a row still holding the older md5(password + salt)
// is accepted once and then rehashed. Every row keeps its 6-character salt: a row without one
// never signs in.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/form/input/mall_member.h"
#include "app/model/context.h"
#include "app/model/entity/mall_members.h"
#include "app/model/entity/mall_shop_member.h"
#include "db/value.h"

namespace service::mall {

class IMallMember {
public:
    virtual ~IMallMember() = default;
    // A storefront token for the member (role 1, app "mall", lifetime `jwtmall.expires`):
    // "用户id不能为空" for member id 0; ACCOUNT_DISABLE_LOGIN (7008) for a member banned on the
    // platform or in the request's shop (the "domain" cookie); an id without a member row (a
    // guest) passes.
    virtual std::string GenerateToken(model::Context& ctx, const input::MallMemberGenerateTokenInp& in) = 0;
    // The row with that e-mail; NO_DATA when there is none; database errors mapped.
    virtual entity::MallMembers GetMemberByEmail(model::Context& ctx, std::string_view email) = 0;
    virtual entity::MallMembers GetMemberByMemberId(model::Context& ctx, uint64_t memberId) = 0;
    // Succeeds when the password is the member's (an older hash is replaced). Plain failures:
    // "sql执行异常: ..." (database), "数据不存在" (no row), "用户信息错误" (no salt),
    // "密码不正确" (mismatch).
    virtual void IsPassWordSame(model::Context& ctx, int64_t memberId, std::string_view password) = 0;
    // Captcha (INVALID_CAPTCHA 1104), then the earliest member with the phone or, without a
    // phone, the member with the e-mail and its password: every failure USER_INFO_ERROR (7005).
    // Answers GenerateToken's token.
    virtual std::string Login(model::Context& ctx, const input::MallMemberLoginInp& in) = 0;
    // The row by member id; NO_DATA when there is none.
    virtual entity::MallMembers Profile(model::Context& ctx, uint64_t memberId) = 0;
    // Creates a member from the form's fields for the shop, with the registration settings of
    // the shop ("mall_registry_settings") and the registration code; `social` (an identity
    // provider vouched for the account) skips the code checks. Answers the new member id.
    virtual int64_t Register(model::Context& ctx, const entity::MallMembers& member, int64_t shopId,
                             std::string_view code, bool social) = 0;
    // Writes the non-empty phone, e-mail, avatar, last IP, last and first name, and the nick
    // first name + last name. "member_id不能为空" for id 0; EMAIL_EXIST (7004) / PHONE_EXIST
    // (7003) when another member holds the e-mail / phone; a changed e-mail is unverified
    // again. Answers the member id.
    virtual uint64_t Update(model::Context& ctx, const entity::MallMembers& member) = 0;
    // Writes the given columns of the member's row; no row is no failure; database errors mapped.
    virtual void UpdateByMemberID(model::Context& ctx, uint64_t memberId, const db::Data& data) = 0;
};

IMallMember& MallMember();
void RegisterMallMember(std::shared_ptr<IMallMember> impl);

class IMallShopMember {
public:
    virtual ~IMallShopMember() = default;
    // Binds the member to the shop (not banned) unless it is bound already; a concurrent bind
    // of the same pair is no failure. An insert error: "sql执行异常: ...".
    virtual void Addrelation(model::Context& ctx, const entity::MallShopMember& row) = 0;
    // The pair's row; the plain failure "sql: no rows in result set" when there is none.
    virtual entity::MallShopMember Get(model::Context& ctx, int64_t shopId, int64_t memberId) = 0;
    // One page of members with their shops (newest member first) and the number of all such rows.
    virtual std::pair<std::vector<input::AllShopMemberList>, int64_t> List(
        model::Context& ctx, const input::MallShopMemberListInp& in) = 0;
};

IMallShopMember& MallShopMember();
void RegisterMallShopMember(std::shared_ptr<IMallShopMember> impl);

}  // namespace service::mall
