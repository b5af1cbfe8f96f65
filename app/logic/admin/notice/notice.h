// sNotice: the console notices over admin_notice.
#pragma once

#include "app/service/admin/notice.h"

namespace logic::admin {

// Holds no state of its own: each call works from the context and arguments passed in.
class sNotice : public service::admin::INotice {
public:
    bool NameUnique(model::Context& ctx, std::string_view title, int64_t id) override;
    void Delete(model::Context& ctx, const std::vector<int64_t>& ids) override;
    // Updates when the Id is positive, otherwise inserts; the title checks run for inserts only.
    void Edit(model::Context& ctx, const entity::AdminNotice& notice) override;
    // Returns the constant 10 and reads neither argument.
    int64_t MaxSort(model::Context& ctx, int64_t id) override;
    // Empty when no row has the id; throws when the notice belongs to another shop.
    std::optional<entity::AdminNotice> View(model::Context& ctx, std::string_view id) override;
    service::admin::NoticeList List(model::Context& ctx, const service::admin::NoticeListInp& in) override;
    std::vector<entity::AdminNotice> WhereAll(model::Context& ctx, const do_::AdminNotice& where) override;
    std::optional<entity::AdminNotice> WhereScan(model::Context& ctx, const do_::AdminNotice& where) override;
    // The status is always matched, even when empty.
    std::vector<entity::AdminNotice> AllByShopId(model::Context& ctx, int64_t shopId,
                                                 std::string_view status) override;
    void Add(model::Context& ctx, const do_::AdminNotice& notice) override;
};

}  // namespace logic::admin
