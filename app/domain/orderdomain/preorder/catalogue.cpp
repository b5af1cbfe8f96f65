#include "app/domain/orderdomain/preorder/catalogue.h"

#include <stdexcept>
#include <string>

#include "app/com/ctxcache/ctxcache.h"
#include "app/dao/mall_goods.h"
#include "app/dao/mall_goods_sub.h"
#include "app/dao/mall_skus.h"
#include "app/model/entity/mall_goods.h"
#include "app/model/entity/mall_goods_sub.h"
#include "db/result.h"

namespace preorder {
namespace {

// The columns [from, from + table's) of a joined row, which must be the table's own in its
// order, as a one-row result of that table.
db::Result TablePart(const db::Result& row, size_t from, const db::TableMeta& table) {
    const size_t n = table.columns.size();
    if (row.columns.size() < from + n) throw std::logic_error("a joined row without the columns of " + std::string(table.name));
    db::Result part;
    for (size_t i = 0; i < n; ++i) {
        if (row.columns[from + i] != table.columns[i].name)
            throw std::logic_error("a joined row whose columns are not those of " + std::string(table.name));
        part.columns.push_back(row.columns[from + i]);
        part.cells.push_back(row.At(0, from + i));
    }
    return part;
}

struct JoinedSku {
    entity::MallSkus sku;
    entity::MallGoods goods;  // good_id 0: none
    entity::MallGoodsSub copy;  // good_id 0: no texts of the view
};

}  // namespace

std::vector<CheckoutSku> CheckoutSkus(model::Context& ctx, const std::vector<int64_t>& skuIds, int64_t viewId) {
    const db::TableMeta& skus = dao::MallSkus.Meta();
    const db::TableMeta& goods = dao::MallGoods.Meta();
    const db::TableMeta& copies = dao::MallGoodsSub.Meta();
    // Kept with the catalogue's copies (a change to a SKU, its goods or their texts drops them in
    // every process), under the ids as asked; none found is not kept.
    auto rows = ctxcache::CatalogueThrough<std::vector<JoinedSku>>(
        ctx, ctxcache::Key("checkout-skus", {std::to_string(viewId), ctxcache::Ids(skuIds)}),
        [&] {
            std::vector<JoinedSku> read;
            dao::MallSkus.Ctx(ctx)
                .As("s")
                .LeftJoin(goods, "g", "g.good_id = s.good_id")
                .LeftJoin(copies, "gs", "gs.good_id = s.good_id AND gs.view_id = ?", {db::Value(viewId)})
                .Fields("s.*, g.*, gs.*")
                .WhereIn("s.sku_id", skuIds)
                .EachRow([&](const db::Result& row) {
                    auto& r = read.emplace_back();
                    db::ScanOne(TablePart(row, 0, skus), 0, r.sku);
                    db::ScanOne(TablePart(row, skus.columns.size(), goods), 0, r.goods);
                    db::ScanOne(TablePart(row, skus.columns.size() + goods.columns.size(), copies), 0, r.copy);
                });
            return read;
        },
        [](const std::vector<JoinedSku>& read) { return !read.empty(); });
    if (rows.empty()) throw std::runtime_error("sku信息不存在");
    for (const auto& r : rows)
        if (r.sku.StockNum <= 0) throw std::runtime_error("out of stock");
    for (const auto& r : rows)
        if (r.goods.GoodId == 0) throw std::runtime_error("product does not exist");
    std::vector<CheckoutSku> out;
    out.reserve(rows.size());
    for (auto& r : rows) {
        CheckoutSku one;
        one.Goods = model::GoodDetail::FromRow(r.goods);
        if (r.copy.GoodId != 0) model::ReplaceGoods(one.Goods, model::GoodDetail::FromRow(r.copy));
        one.Sku = std::move(r.sku);
        out.push_back(std::move(one));
    }
    return out;
}

}  // namespace preorder
