/*
 * Builds the customer lists as functions that return one slice per call and an empty vector at the
 * end. Two paths feed them: BoundCustomers walks the binding rows and looks up their customers,
 * while ShopSlices walks the shop's members and asks which of them are bound. Among uses the first
 * path; Except and Marked use the second through Filled. Each function keeps its own cursor
 * between calls and holds the context by reference, so the context must outlive it.
 */
#include "app/logic/admin/member_tag/customers.h"

#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "app/dao/mall_shop_member.h"
#include "app/dao/shop_customer.h"
#include "db/error.h"
#include "db/slices.h"
#include "utility/record/record.h"

namespace logic::admin::customers {
namespace {

// A binding row as the lists read it.
struct BindingRow {
    // BoundCustomers continues from the last Id it read, so this column must be selected in every
    // query.
    int64_t Id = 0;
    int64_t MemberId = 0;
    int64_t Mark = 0;
    // The names must match the selected columns; "mark" matches the alias that BoundCustomers
    // gives to the configured column.
    static constexpr auto fields = std::tuple{
        rec::Field{"id", &BindingRow::Id},
        rec::Field{"member_id", &BindingRow::MemberId},
        rec::Field{"mark", &BindingRow::Mark},
    };
};

// One slice of the shop's customers: their rows and which of them the bindings name.
struct CustomerSlice {
    std::vector<entity::MallMembers> members;
    std::unordered_set<int64_t> bound;
};

// The shop's customers a slice at a time, in member id order (the shop's key), with the members
// of each slice that the bindings name; nothing after the last.
std::function<std::optional<CustomerSlice>()> ShopSlices(model::Context& ctx, int64_t shopId,
                                                         Bindings bindings) {
    const auto& c = dao::MallShopMemberDao::columns;
    // The cursor `after` lives in the function object. With sliceRows 2 and members 3, 5 and 9,
    // the calls read 3 and 5, then 9, then nothing. Starting at 0 means that only ids above 0 are
    // visited.
    return [&ctx, shopId, rows = std::move(bindings.rows),
            after = int64_t{0}]() mutable -> std::optional<CustomerSlice> {
        std::vector<int64_t> ids = db::Mapped([&] {
            return dao::MallShopMember.Ctx(ctx)
                .Where(c.ShopId, shopId)
                .WhereGT(c.MemberId, after)
                .OrderAsc(c.MemberId)
                .Limit(static_cast<int64_t>(std::max<size_t>(1, sliceRows)))
                .Array<int64_t>(c.MemberId);
        });
        if (ids.empty()) return std::nullopt;
        // The rows are in ascending order, so the last id is the highest and the next query can
        // start beyond it.
        after = ids.back();
        CustomerSlice out;
        // Bindings are looked up only for this slice's ids, which keeps the set no larger than the
        // slice.
        for (int64_t id : db::Mapped([&] {
                 return db::ReadInSlices(ids, [&](const std::vector<int64_t>& part) {
                     return rows.WhereIn("member_id", part).Array<int64_t>("member_id");
                 });
             }))
            out.bound.insert(id);
        out.members = dao::ShopCustomers(ctx, shopId, ids);
        return out;
    };
}

// The next non-empty slice that `make` draws from `slices`, or none after the last.
template <class Row, class Make>
Slices<Row> Filled(std::function<std::optional<CustomerSlice>()> slices, Make make) {
    // An empty vector tells the reader that the list has ended. When `make` drops a whole slice,
    // as Except does if all its customers are bound, the loop must go on to the next slice or the
    // list would stop early.
    return [slices = std::move(slices), make = std::move(make)]() -> std::vector<Row> {
        while (auto slice = slices()) {
            std::vector<Row> out;
            for (auto& m : slice->members)
                make(out, std::move(m), slice->bound.contains(static_cast<int64_t>(m.MemberId)));
            if (!out.empty()) return out;
        }
        return {};
    };
}

}  // namespace

Slices<Bound> BoundCustomers(model::Context& ctx, int64_t shopId, Bindings bindings) {
    // The alias lets one row type read whichever column the caller names.
    const std::string fields =
        bindings.mark.empty() ? "id, member_id" : "id, member_id, " + bindings.mark + " AS mark";
    return [&ctx, shopId, rows = bindings.rows.Fields(fields), after = int64_t{0},
            done = false]() mutable -> std::vector<Bound> {
        // At least one row per read: a limit of 0 would fetch nothing and end the list at once.
        const size_t per = std::max<size_t>(1, sliceRows);
        while (!done) {
            auto part = db::Mapped([&] {
                return rows.WhereGT("id", after)
                    .OrderAsc("id")
                    .Limit(static_cast<int64_t>(per))
                    .All<BindingRow>();
            });
            // A short read is the last one. With 1000 per slice, 999 rows finish the walk, while
            // exactly 1000 lead to one more read, which may be empty.
            done = part.size() < per;
            if (part.empty()) break;
            // The cursor moves past every binding read, including those whose member is not a
            // customer of the shop.
            after = part.back().Id;
            std::vector<int64_t> ids;
            std::unordered_map<int64_t, int64_t> mark;
            ids.reserve(part.size());
            for (const auto& r : part) {
                ids.push_back(r.MemberId);
                // emplace keeps the first mark if a member occurs twice in the slice.
                mark.emplace(r.MemberId, r.Mark);
            }
            std::vector<Bound> out;
            for (auto& m : dao::ShopCustomers(ctx, shopId, ids)) {
                int64_t at = mark[static_cast<int64_t>(m.MemberId)];
                out.push_back({std::move(m), at});
            }
            // Bindings that yield no customer are skipped here, since an empty result would look
            // like the end.
            if (!out.empty()) return out;
        }
        return {};
    };
}

Slices<input::MemberInfoModel> Among(model::Context& ctx, int64_t shopId, Bindings bindings) {
    // BoundCustomers returns an empty slice only at its end, so each slice can be converted one
    // for one.
    return [next = BoundCustomers(ctx, shopId, std::move(bindings))]() {
        std::vector<input::MemberInfoModel> out;
        for (auto& b : next())
            out.push_back({static_cast<int64_t>(b.member.MemberId), std::move(b.member.Nick),
                           std::move(b.member.Email)});
        return out;
    };
}

// Unbound customers have no binding row to start from, so this list has to walk all the shop's
// customers.
Slices<input::MemberInfoModel> Except(model::Context& ctx, int64_t shopId, Bindings bindings) {
    return Filled<input::MemberInfoModel>(
        ShopSlices(ctx, shopId, std::move(bindings)),
        [](std::vector<input::MemberInfoModel>& out, entity::MallMembers m, bool bound) {
            if (!bound)
                out.push_back({static_cast<int64_t>(m.MemberId), std::move(m.Nick), std::move(m.Email)});
        });
}

Slices<input::MemberInfoBoundModel> Marked(model::Context& ctx, int64_t shopId, Bindings bindings) {
    return Filled<input::MemberInfoBoundModel>(
        ShopSlices(ctx, shopId, std::move(bindings)),
        [](std::vector<input::MemberInfoBoundModel>& out, entity::MallMembers m, bool bound) {
            // Nobody is dropped here; the flag alone separates bound from unbound customers.
            out.push_back({static_cast<int64_t>(m.MemberId), std::move(m.Nick), std::move(m.Email), bound});
        });
}

}  // namespace logic::admin::customers
