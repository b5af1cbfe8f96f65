// The console's attachments in the caller's shop.
#pragma once

#include <string>
#include <string_view>

#include "app/form/adminForm/upload.h"
#include "app/model/context.h"

namespace adminController {

// The lower-cased text after the last "." when it is a type uploads accept; empty otherwise.
std::string AcceptedExtension(std::string_view fileName);

struct upload {
    // Stores the "file" part under a generated name and records it.
    adminForm::UploadFileRes File(model::Context& ctx, const adminForm::UploadFileReq& req);
    adminForm::UploadListRes List(model::Context& ctx, const adminForm::UploadListReq& req);
    void Delete(model::Context& ctx, const adminForm::UploadDeleteReq& req);
};

}  // namespace adminController
