// The generic table accessor: every generated `<Table>Dao` derives from it.
//
//   dao::MallOrder.Ctx(ctx).Where("order_id", id).One<entity::MallOrder>();
//   dao::AdminRoleMenu.Transaction(ctx, [&](model::Context& ctx, db::Tx&) { ... });
#pragma once

#include <string_view>
#include <utility>

#include "db/database.h"
#include "db/model.h"
#include "db/table_meta.h"

namespace db {

class Dao {
public:
    explicit constexpr Dao(const TableMeta& meta) : meta_(&meta) {}

    const TableMeta& Meta() const { return *meta_; }
    std::string_view Table() const { return meta_->name; }
    std::string_view Group() const { return meta_->group; }

    // The database of the table's configuration group.
    Database& DB() const { return db::DB(meta_->group); }
    // A model on the table bound to the request context: its statements join the context's
    // transaction. Every query of a request starts here.
    db::Model Ctx(model::Context& ctx) const { return db::Model(DB(), *meta_, &ctx); }
    // A model on the table bound to no context: it never joins a transaction.
    db::Model Model() const { return db::Model(DB(), *meta_, nullptr); }
    // Runs f(ctx, tx) in a transaction on the table's database (see db/database.h).
    template <class F>
    void Transaction(model::Context& ctx, F&& f) const {
        DB().Transaction(ctx, std::forward<F>(f));
    }

private:
    const TableMeta* meta_;
};

}  // namespace db
