// IMemberRemark: staff remarks on the shop's customers (console); added and read, never edited.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/form/input/member_remark.h"
#include "app/model/context.h"

namespace service::admin {

class IMemberRemark {
public:
    virtual ~IMemberRemark() = default;
    // REQUEST_PARAMETER_WRONG for a remark blank after trimming; the remark is stored as sent.
    virtual input::MemberRemarkModel CreateMemberRemark(model::Context& ctx, const std::string& remark,
                                                        int64_t memberId, int64_t shopId) = 0;
    // Every remark of the shop; member_name is the nick of a member that is a customer of the
    // shop, else empty.
    virtual std::vector<input::MemberRemarkListModel> GetMemberRemarkList(model::Context& ctx, int64_t shopId) = 0;
    virtual std::vector<input::MemberRemarkItemModel> GetMemberRemarkByShopIdAndMemberId(model::Context& ctx,
                                                                                         int64_t memberId,
                                                                                         int64_t shopId) = 0;
};

IMemberRemark& MemberRemark();
void RegisterMemberRemark(std::shared_ptr<IMemberRemark> impl);

}  // namespace service::admin
