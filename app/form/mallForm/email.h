// Requests of the storefront contact form.
#pragma once

#include <string>
#include <vector>

#include "utility/record/record.h"

namespace mallForm {

// Takes a shopper's message to the shop's mailbox. The subject, the content, the form of address
// and the sender's mail address must all be non-empty, and the content may hold HTML. Attachments
// are optional and are named as files already under the uploads directory, so the request does not
// carry their bytes.
struct EmailSendReq {
    static constexpr rec::Route route{"/email/send", "POST", "邮件", "联系店铺（发往店铺邮箱）"};
    std::string subject;
    std::string content;
    std::string auth_title;
    std::string author_email;
    std::vector<std::string> files;
    static constexpr auto fields = std::tuple{
        rec::Field{"subject", &EmailSendReq::subject, "required|min-length:1|max-length:512", "主题"},
        rec::Field{"content", &EmailSendReq::content, "required|min-length:1", "内容（可含HTML）"},
        rec::Field{"auth_title", &EmailSendReq::auth_title, "required|min-length:1|max-length:255", "称呼"},
        rec::Field{"author_email", &EmailSendReq::author_email, "required|min-length:1|max-length:255", "发件人邮箱"},
        rec::Field{"files", &EmailSendReq::files, "", "附件（uploads目录下的文件）"},
    };
};

}  // namespace mallForm
