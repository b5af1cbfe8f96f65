// sMallMember and sMallShopMember: storefront member accounts and their shops.
#pragma once

#include "app/service/mall/member.h"

namespace logic::mall {

// The placeholder mail domain of members registered with a phone only (`member.phoneMailDomain`).
std::string PhoneMailDomain();

// Social sign-in reaches this class through the service::mall::MallMember() accessor.
class sMallMember : public service::mall::IMallMember {
public:
    std::string GenerateToken(model::Context& ctx, const input::MallMemberGenerateTokenInp& in) override;
    // SignIn in the oauth flows reads xerror::NO_DATA from here as "no such member" and goes on to
    // register one; another error ends the sign-in.
    entity::MallMembers GetMemberByEmail(model::Context& ctx, std::string_view email) override;
    entity::MallMembers GetMemberByMemberId(model::Context& ctx, uint64_t memberId) override;
    // Has no return value, so a caller can learn of a mismatch only through an exception.
    void IsPassWordSame(model::Context& ctx, int64_t memberId, std::string_view password) override;
    std::string Login(model::Context& ctx, const input::MallMemberLoginInp& in) override;
    entity::MallMembers Profile(model::Context& ctx, uint64_t memberId) override;
    // A social sign-in passes an empty `code` with `social` true, and stores the answered id in
    // the provider row.
    int64_t Register(model::Context& ctx, const entity::MallMembers& member, int64_t shopId,
                     std::string_view code, bool social) override;
    uint64_t Update(model::Context& ctx, const entity::MallMembers& member) override;
    void UpdateByMemberID(model::Context& ctx, uint64_t memberId, const db::Data& data) override;
};

class sMallShopMember : public service::mall::IMallShopMember {
public:
    // The oauth flows call this at each sign-in, so the same shop and member can arrive many
    // times.
    void Addrelation(model::Context& ctx, const entity::MallShopMember& row) override;
    entity::MallShopMember Get(model::Context& ctx, int64_t shopId, int64_t memberId) override;
    std::pair<std::vector<input::AllShopMemberList>, int64_t> List(
        model::Context& ctx, const input::MallShopMemberListInp& in) override;
};

}  // namespace logic::mall
