/*
 * Keeps members' addresses and upserts orders' billing addresses. Add and Delete both read the
 * address through its id alone before they write, and the write then filters on the member as
 * well. Billing rows take another path: they are stripped of empty values, grouped by the columns
 * left and written one statement per group.
 */
#include "app/logic/mall/address/address.h"

#include <map>
#include <string>

#include "app/dao/mall_address.h"
#include "app/dao/mall_billing_address.h"
#include "db/error.h"
#include "xerror/xerror.h"

namespace logic::mall {
namespace {

// Whether a value is "empty": NULL, "", 0.
bool EmptyValue(const db::Value& v) {
    if (v.IsNull()) return true;
    if (const auto* s = v.If<std::string>()) return s->empty();
    if (const auto* i = v.If<int64_t>()) return *i == 0;
    if (const auto* u = v.If<uint64_t>()) return *u == 0;
    if (const auto* d = v.If<double>()) return *d == 0;
    // A value of a type not tested above counts as filled and is kept.
    return false;
}

}  // namespace

int64_t sAddress::Add(model::Context& ctx, const entity::MallAddress& row) {
    if (row.AddressId <= 0) {
        // The copy drops a negative id, so it is not sent as the new row's key.
        entity::MallAddress fresh = row;
        fresh.AddressId = 0;
        return dao::MallAddress.Ctx(ctx).InsertAndGetId(fresh);
    }
    entity::MallAddress stored = GetByAddressId(ctx, static_cast<uint64_t>(row.AddressId));
    // Another member's address answers NO_DATA, so the caller does not learn that the id exists.
    if (stored.MemberId != row.MemberId) throw xerror::NO_DATA;
    const auto& c = dao::MallAddress.Columns();
    dao::MallAddress.Ctx(ctx).Where(c.AddressId, row.AddressId).Where(c.MemberId, row.MemberId).Update(row);
    return row.AddressId;
}

void sAddress::Delete(model::Context& ctx, int64_t addressId, int64_t memberId) {
    const auto& c = dao::MallAddress.Columns();
    db::Mapped(
        [&] { return dao::MallAddress.Ctx(ctx).Where(c.AddressId, addressId).One<entity::MallAddress>(); });
    // The member filter makes the delete match nothing when the address belongs to someone else.
    db::Wrapped([&] {
        dao::MallAddress.Ctx(ctx).Where(c.AddressId, addressId).Where(c.MemberId, memberId).Delete();
    });
}

entity::MallAddress sAddress::GetByAddressId(model::Context& ctx, uint64_t addressId) {
    const auto& c = dao::MallAddress.Columns();
    return db::Mapped(
        [&] { return dao::MallAddress.Ctx(ctx).Where(c.AddressId, addressId).One<entity::MallAddress>(); });
}

std::pair<std::vector<entity::MallAddress>, int64_t> sAddress::List(model::Context& ctx,
                                                                    const input::AddressListInp& in) {
    const auto& c = dao::MallAddress.Columns();
    auto q = dao::MallAddress.Ctx(ctx).Where(c.MemberId, in.MemberId);
    return db::Wrapped([&] {
        std::pair<std::vector<entity::MallAddress>, int64_t> out;
        // The total covers all the member's addresses, not just the requested page.
        out.second = q.Count();
        out.first = q.OrderDesc(c.AddressId).Page(in.Page, in.Limit).All<entity::MallAddress>();
        return out;
    });
}

void sAddress::SaveMultiBillingAddress(model::Context& ctx,
                                       const std::vector<entity::MallBillingAddress>& rows, bool last) {
    // Rows that leave out the same columns share one statement: a multi-row upsert would give
    // a left-out column its default on the rows that do not name it.
    std::map<std::string, std::vector<db::Data>> byShape;
    for (const auto& row : rows) {
        db::Data all = db::DataOf(row);
        db::Data kept;
        std::string shape;
        for (const auto& e : all.Entries()) {
            // A skipped column is not written, so this call cannot set a stored value to 0 or
            // empty text.
            if (EmptyValue(e.value)) continue;
            kept.Set(e.column, e.value);
            shape += e.column + ",";
        }
        if (kept.Empty()) continue;
        byShape[shape].push_back(std::move(kept));
    }
    db::Mapped([&] {
        // Counts down only when last is set: with three shapes it goes 2, 1, 0, and the third
        // statement alone goes through Committing. Statements run in the order of the shape
        // strings, not of the rows.
        size_t left = byShape.size();
        for (const auto& [shape, data] : byShape) {
            auto table = dao::MallBillingAddress.Ctx(ctx);
            (last && --left == 0 ? table.Committing() : table).Upsert(data);
        }
    });
}

}  // namespace logic::mall
