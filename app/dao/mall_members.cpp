/*
 * Inserts, reads, edits and bans member rows, the later calls finding their row by member_id. The
 * reads and ban switches run inside db::Mapped, while InsertData and Update let the database's own
 * exception through, so callers meet two kinds of failure.
 */
#include "app/dao/mall_members.h"

#include <stdexcept>

#include "db/error.h"

namespace dao {

uint64_t MallMembersDao::InsertData(model::Context& ctx, entity::MallMembers data) const {
    // Drops any id the caller filled in; `data` is a copy, so the caller's record keeps its own.
    data.MemberId = 0;
    return static_cast<uint64_t>(Ctx(ctx).InsertAndGetId(data));
}

uint64_t MallMembersDao::Update(model::Context& ctx, uint64_t memberId, const MemberProfile& data) const {
    if (memberId == 0) throw std::runtime_error("member_id不能为空");
    MemberProfile p = data;
    // Replaces a nick passed in: "Ann" and "Lee" give "AnnLee". With both names empty it is empty
    // too, and the stored nick stays.
    p.Nick = p.FirstName + p.LastName;
    db::Data d;
    rec::ForEachField(p, [&](const auto& f, const std::string& v) {
        // Empty means unchanged, so no column can be cleared here.
        if (!v.empty()) d.Set(f.ColumnName(), v);
    });
    if (!d.Empty()) Ctx(ctx).Where(columns.MemberId, memberId).Update(d);
    return memberId;
}

entity::MallMembers MallMembersDao::Profile(model::Context& ctx, uint64_t memberId) const {
    return db::Mapped([&] { return Ctx(ctx).Where(columns.MemberId, memberId).One<entity::MallMembers>(); });
}

std::optional<std::vector<entity::MallMembers>> MallMembersDao::GetBanned(model::Context& ctx, int64_t page,
                                                                          int64_t limit) const {
    return db::Mapped([&] {
        return db::NullIfEmpty(
            Ctx(ctx).Where(columns.IsBanned, 1).Page(page, limit).All<entity::MallMembers>());
    });
}

void MallMembersDao::Banned(model::Context& ctx, uint64_t memberId) const {
    db::Mapped([&] { Ctx(ctx).Where(columns.MemberId, memberId).Update(db::Data{{columns.IsBanned, 1}}); });
}

void MallMembersDao::UnBanned(model::Context& ctx, uint64_t memberId) const {
    db::Mapped([&] { Ctx(ctx).Where(columns.MemberId, memberId).Update(db::Data{{columns.IsBanned, 0}}); });
}

}  // namespace dao
