/*
 * Saves members' reviews and reads them back singly or as filtered pages. Add both creates and
 * edits: an edit first loads the stored review through GetByReviewId to check its owner. List
 * joins the members table to supply each author's nick.
 */
#include "app/logic/mall/review/review.h"

#include <exception>
#include <string>

#include "app/dao/mall_members.h"
#include "app/dao/mall_review.h"
#include "db/error.h"
#include "utility/logger.h"
#include "xerror/xerror.h"

namespace logic::mall {

int64_t sReview::Add(model::Context& ctx, const entity::MallReview& row) {
    // An id of 0 or less means a new review. The copy's id is reset to 0, so a value such as -3 is
    // not stored, and the generated id is returned.
    if (row.ReviewId <= 0) {
        entity::MallReview fresh = row;
        fresh.ReviewId = 0;
        return dao::MallReview.Ctx(ctx).InsertAndGetId(fresh);
    }
    auto stored = GetByReviewId(ctx, static_cast<uint64_t>(row.ReviewId));
    // A missing review and one owned by another member give the same error, so the caller cannot
    // tell them apart.
    if (stored.empty() || stored.front().MemberId != row.MemberId) throw xerror::NO_DATA;
    const auto& c = dao::MallReview.Columns();
    // The member condition is repeated so that the write itself stays bound to the owner.
    dao::MallReview.Ctx(ctx).Where(c.ReviewId, row.ReviewId).Where(c.MemberId, row.MemberId).Update(row);
    return row.ReviewId;
}

std::vector<entity::MallReview> sReview::GetByReviewId(model::Context& ctx, uint64_t reviewId) {
    const auto& c = dao::MallReview.Columns();
    // No match yields an empty vector, which Add relies on; only database failures are logged and
    // rethrown translated.
    try {
        return dao::MallReview.Ctx(ctx).Where(c.ReviewId, reviewId).All<entity::MallReview>();
    } catch (const db::DbError& e) {
        utility::Error("Review_GetByReviewId_Err:" + std::to_string(reviewId) + " " + e.what());
        throw *xerror::ormError::Handle(std::current_exception());
    }
}

std::pair<std::vector<input::AllReview>, int64_t> sReview::List(model::Context& ctx,
                                                                const input::ReviewListInp& in) {
    // A left join keeps reviews whose member row no longer exists.
    auto q =
        dao::MallReview.Ctx(ctx).As("r").LeftJoin(dao::MallMembers.Meta(), "m", "m.member_id = r.member_id");
    // Zero or empty fields mean no filter; those given are combined.
    if (in.MemberId != 0) q = q.Where("r.member_id", in.MemberId);
    if (in.GoodsId != 0) q = q.Where("r.goods_id", in.GoodsId);
    if (in.SkuId != 0) q = q.Where("r.sku_id", in.SkuId);
    if (!in.OrderId.empty()) q = q.Where("r.order_id", in.OrderId);
    if (in.ShopId > 0) q = q.Where("r.shop_id", in.ShopId);
    return db::Wrapped([&] {
        std::pair<std::vector<input::AllReview>, int64_t> out;
        // Counted before paging, so 25 matches with a limit of 10 report 25, not 10.
        out.second = q.Count();
        out.first =
            q.Fields("r.*, m.nick").OrderDesc("r.review_id").Page(in.Page, in.Limit).All<input::AllReview>();
        return out;
    });
}

}  // namespace logic::mall
