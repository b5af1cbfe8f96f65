// Requests and replies of the console's attachments, in the caller's shop.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/form/common.h"
#include "app/model/entity/mall_uploads.h"
#include "utility/record/record.h"

namespace adminForm {

// A multipart form: the "file" part and these fields.
struct UploadFileReq {
    // The three ids travel as form fields, while the bytes come in the part named by fileField,
    // which has no entry in the tuple.
    static constexpr rec::Route route{"/upload/file", "POST", "upload", "上传文件"};
    static constexpr std::string_view fileField = "file";
    int64_t shop_id = 0;
    int64_t good_id = 0;
    // The rule's floor has ten digits: 999999999 is refused and 1000000000 passes, so the default
    // 0 fails as well.
    int64_t tmp_id = 0;
    static constexpr auto fields = std::tuple{
        rec::Field{"shop_id", &UploadFileReq::shop_id, "required|min:1", "店铺ID"},
        rec::Field{"good_id", &UploadFileReq::good_id, "", "商品ID或附件类型"},
        rec::Field{"tmp_id", &UploadFileReq::tmp_id, "required|min:1000000000", "临时ID"},
    };
};

// The id returned here as file_id is described as the attachment id, the same description
// UploadDeleteReq gives its upload_id.
struct UploadFileRes {
    int64_t file_id = 0;
    std::string file_path;
    static constexpr auto fields = std::tuple{
        rec::Field{"file_id", &UploadFileRes::file_id, "", "附件ID"},
        rec::Field{"file_path", &UploadFileRes::file_path, "", "文件地址"},
    };
};

struct UploadListReq {
    static constexpr rec::Route route{"/upload/file/list", "POST", "upload", "附件列表"};
    int64_t shop_id = 0;
    int64_t good_id = 0;
    // Embedded, so page and limit stand beside shop_id instead of under a "Page" key; their
    // defaults and the limit of 100 come from form::PageReq.
    form::PageReq Page;
    static constexpr auto fields = std::tuple{
        rec::Field{"shop_id", &UploadListReq::shop_id, "required", "店铺ID"},
        rec::Field{"good_id", &UploadListReq::good_id, "", "附件类型"},
        rec::Embed{&UploadListReq::Page},
    };
};

struct UploadListRes {
    std::vector<entity::MallUploads> list;
    // total_count covers all matching rows, not just this page: with 25 matches and a limit of 10,
    // page 3 lists 5 rows and total_count is 25.
    form::PageRes Page;
    static constexpr auto fields = std::tuple{
        rec::Field{"list", &UploadListRes::list, "", "附件列表"},
        rec::Embed{&UploadListRes::Page},
    };
};

struct UploadDeleteReq {
    static constexpr rec::Route route{"/upload/file/delete", "POST", "upload", "删除附件"};
    int64_t upload_id = 0;
    static constexpr auto fields =
        std::tuple{rec::Field{"upload_id", &UploadDeleteReq::upload_id, "required", "附件ID"}};
};

}  // namespace adminForm
