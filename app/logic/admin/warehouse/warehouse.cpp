/*
 * Manages the warehouses of a shop, from drawing their random ids to creating, finding, changing
 * and deleting them. Create locks the shop row, checks the limit and the name, and hands over to
 * Insert within the same transaction. Insert draws the id and repeats the draw when it is taken,
 * and the default warehouse uses it directly. Most lookups are bound to a shop id, with GetById as
 * the exception.
 */
#include "app/logic/admin/warehouse/warehouse.h"

#include <openssl/rand.h>

#include <stdexcept>

#include "app/dao/cached_rows.h"
#include "app/dao/helpers.h"
#include "app/dao/mall_shops.h"
#include "app/dao/mall_warehouse.h"
#include "db/database.h"
#include "db/error.h"
#include "utility/datetime.h"
#include "utility/stringutil/stringutil.h"
#include "xerror/xerror.h"

namespace logic::admin {
namespace {

// Draws of a fresh id before a taken one is given up as DATA_EXISTS.
constexpr int kIdDraws = 3;
constexpr unsigned kDuplicateKey = 1062;
// Warehouses a shop may have.
constexpr int64_t kMaxWarehouses = 10;

db::Model OfShop(model::Context& ctx, int64_t shopId, uint64_t warehouseId) {
    const auto& c = dao::MallWarehouse.Columns();
    return dao::MallWarehouse.Ctx(ctx).Where(c.ShopId, shopId).Where(c.WarehouseId, warehouseId);
}

}  // namespace

// A given source takes the place of the system's generator, which makes the ids predictable where
// the caller needs that.
uint64_t NewWarehouseId(const WarehouseIdBytes& source) {
    std::array<uint8_t, 4> b{};
    if (source) {
        b = source();
    } else if (RAND_bytes(b.data(), static_cast<int>(b.size())) != 1) {
        throw std::runtime_error("no random source for a warehouse id");
    }
    // The first byte is the highest: 1, 2, 3, 4 gives 0x01020304, or 16909060. Each byte is
    // widened before its shift, because a first byte of 128 or more shifted as a plain int would
    // run into the sign bit.
    return (uint64_t{b[0]} << 24) | (uint64_t{b[1]} << 16) | (uint64_t{b[2]} << 8) | uint64_t{b[3]};
}

uint64_t sWareHouse::Insert(model::Context& ctx, const do_::MallWarehouse& row) {
    // An unset id and an id of 0 both ask for a draw; any other id is the caller's choice and is
    // tried once.
    const bool drawn = !row.WarehouseId || *row.WarehouseId == 0;
    do_::MallWarehouse r = row;
    // The loop has no condition of its own: a pass returns, throws, or goes on to another draw.
    // With three draws allowed, clashes on the first and second are retried and a clash on the
    // third ends in DATA_EXISTS.
    for (int draw = 1;; ++draw) {
        if (drawn) r.WarehouseId = NewWarehouseId(idBytes_);
        try {
            dao::MallWarehouse.Ctx(ctx).Insert(r);
            return *r.WarehouseId;
        } catch (const db::DbError& e) {
            // Only the key can clash: a drawn id that is taken is drawn again.
            if (!drawn || e.Number() != kDuplicateKey)
                throw *xerror::ormError::Handle(std::current_exception());
            if (draw == kIdDraws) throw xerror::DATA_EXISTS;
        }
    }
}

entity::MallWarehouse sWareHouse::GetByName(model::Context& ctx, int64_t shopId, const std::string& name) {
    const auto& c = dao::MallWarehouse.Columns();
    return db::Mapped([&] {
        return dao::MallWarehouse.Ctx(ctx)
            .Where(c.ShopId, shopId)
            .Where(c.Name, name)
            .One<entity::MallWarehouse>();
    });
}

entity::MallWarehouse sWareHouse::GetByWareHouseId(model::Context& ctx, int64_t shopId,
                                                   uint64_t warehouseId) {
    return db::Mapped([&] { return OfShop(ctx, shopId, warehouseId).One<entity::MallWarehouse>(); });
}

// Looks across all shops, so a caller that needs a certain shop has to compare the row's ShopId or
// use GetByWareHouseId.
entity::MallWarehouse sWareHouse::GetById(model::Context& ctx, uint64_t warehouseId) {
    return db::Mapped([&] {
        return dao::MallWarehouse.Ctx(ctx)
            .Where(dao::MallWarehouse.Columns().WarehouseId, warehouseId)
            .One<entity::MallWarehouse>();
    });
}

// An absent shop id is read as 0 and an absent name as empty text for the checks, while the stored
// row keeps what the caller passed in those two fields.
uint64_t sWareHouse::Create(model::Context& ctx, const do_::MallWarehouse& row) {
    const int64_t shopId = row.ShopId.value_or(0);
    const std::string name = row.Name.value_or("");
    const auto& c = dao::MallWarehouse.Columns();
    uint64_t id = 0;
    db::DB().Transaction(ctx, [&](model::Context& tx, db::Tx&) {
        // Creates of one shop queue on its row; the reads below are locking reads, so each sees
        // what the creates before it committed.
        db::Mapped([&] {
            dao::MallShops.Ctx(tx)
                .Where(dao::MallShops.Columns().ShopId, shopId)
                .ForUpdate()
                .First<entity::MallShops>();
        });
        // Builds a new query on each call, so the name condition below is not mixed into the
        // count.
        auto ofShop = [&] { return dao::MallWarehouse.Ctx(tx).Where(c.ShopId, shopId).ForUpdate(); };
        // Counted before the insert: nine existing warehouses allow a tenth, ten refuse an
        // eleventh.
        if (db::Mapped([&] { return ofShop().Count(); }) >= kMaxWarehouses)
            throw std::runtime_error("can only create up to 10 warehouses");
        if (db::Mapped([&] { return ofShop().Where(c.Name, name).First<entity::MallWarehouse>(); }))
            throw std::runtime_error(stringutil::Quote(name) + " warehouse already exists");
        do_::MallWarehouse r = row;
        // An id sent by the caller is dropped, which makes Insert draw one and lets it retry on a
        // clash.
        r.WarehouseId.reset();
        r.Status = 1;
        r.CreateTime = utility::DateTime::Now();
        // Runs on tx, so the new row is committed under the same shop lock as the checks. In MySQL
        // a duplicate key undoes only the failed statement, so a further draw can continue in this
        // transaction.
        id = Insert(tx, r);
    });
    return id;
}

std::vector<entity::MallWarehouse> sWareHouse::GetAll(model::Context& ctx, int64_t shopId) {
    auto rows = db::Mapped([&] { return dao::ShopWarehouses(ctx, shopId); });
    // A shop without warehouses is reported as an error here; callers that want a plain zero use
    // Count.
    if (rows.empty()) throw xerror::NO_DATA;
    return rows;
}

void sWareHouse::Update(model::Context& ctx, int64_t shopId, uint64_t warehouseId, const db::Data& data) {
    db::Mapped([&] { OfShop(ctx, shopId, warehouseId).Update(data); });
}

void sWareHouse::Delete(model::Context& ctx, int64_t shopId, uint64_t warehouseId) {
    db::Mapped([&] { OfShop(ctx, shopId, warehouseId).Delete(); });
}

int64_t sWareHouse::Count(model::Context& ctx, int64_t shopId) {
    return db::Mapped([&] {
        return dao::MallWarehouse.Ctx(ctx).Where(dao::MallWarehouse.Columns().ShopId, shopId).Count();
    });
}

// Does nothing once the shop has a warehouse, so a later repeat adds none. The row carries no id,
// which leaves the draw to Insert.
void sWareHouse::CreateDefaultWarehouse(model::Context& ctx, int64_t shopId) {
    if (Count(ctx, shopId) > 0) return;
    do_::MallWarehouse row;
    row.Name = "默认仓库";
    row.Status = 1;
    row.ShopId = shopId;
    row.CreateTime = utility::DateTime::Now();
    Insert(ctx, row);
}

}  // namespace logic::admin
