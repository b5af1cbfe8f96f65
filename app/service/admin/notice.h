// INotice: the notices merchants read in the console (admin_notice). A notice belongs to one
// shop or, with shop 0, to every shop. The console operations act for the caller of the
// context: the administrator (role 1) names any shop and acts on any notice; anyone else
// writes and deletes only notices of its own shop and views those and shop 0's.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/model/context.h"
#include "app/model/do/admin_notice.h"
#include "app/model/entity/admin_notice.h"

namespace service::admin {

struct NoticeListInp {
    int Page = 1;
    int Limit = 10;
    std::string Title;  // part of the title
    std::string Type;
    int Status = 0;      // 0: any
    int64_t ShopId = 0;  // above 0: that shop's notices and shop 0's
};

struct NoticeList {
    std::vector<entity::AdminNotice> List;
    int64_t TotalCount = 0;
};

class INotice {
public:
    virtual ~INotice() = default;
    // Whether no notice but `id` (of any shop) has exactly this title; id 0 or less excludes
    // none. Database failures in this interface are "sql执行异常: <database text>" unless said.
    virtual bool NameUnique(model::Context& ctx, std::string_view title, int64_t id) = 0;
    // Deletes the notices of those ids (a caller other than the administrator: of its shop
    // only); unknown ids are no error.
    virtual void Delete(model::Context& ctx, const std::vector<int64_t>& ids) = 0;
    // Saves the notice: id above 0 updates that row from every field (NO_PERMISSION_SHOP for a
    // notice of another shop), otherwise inserts a new one, which needs a title ("名称不能为空")
    // that no notice has ("名称已存在"). Outside the administrator the shop is the caller's.
    virtual void Edit(model::Context& ctx, const entity::AdminNotice& notice) = 0;
    // The sort value a new notice would take: notices keep no order, so always 10.
    virtual int64_t MaxSort(model::Context& ctx, int64_t id) = 0;
    // The notice of that id, none when unknown; NO_PERMISSION_SHOP for a notice of another
    // shop than the caller's or shop 0.
    virtual std::optional<entity::AdminNotice> View(model::Context& ctx, std::string_view id) = 0;
    // One page, newest first, and the number of all matching notices.
    virtual NoticeList List(model::Context& ctx, const NoticeListInp& in) = 0;
    // Every notice matching the set fields. Database errors as coded errors.
    virtual std::vector<entity::AdminNotice> WhereAll(model::Context& ctx, const do_::AdminNotice& where) = 0;
    // The first notice matching the set fields; none also when the read fails.
    virtual std::optional<entity::AdminNotice> WhereScan(model::Context& ctx, const do_::AdminNotice& where) = 0;
    // The notices of that status; for a shop id greater than 0 only those of that shop and the
    // system-wide ones (shop 0). No order. Database errors as coded errors.
    virtual std::vector<entity::AdminNotice> AllByShopId(model::Context& ctx, int64_t shopId,
                                                         std::string_view status) = 0;
    // Inserts a notice from the set fields, of type "1" and created now; unset fields take the
    // column defaults (status "1").
    virtual void Add(model::Context& ctx, const do_::AdminNotice& notice) = 0;
};

INotice& Notice();
void RegisterNotice(std::shared_ptr<INotice> impl);

}  // namespace service::admin
