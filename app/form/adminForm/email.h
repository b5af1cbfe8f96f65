// Requests and replies of the console's shop mail (/admin/email/...). Every call acts on the
// caller's shop.
#pragma once

#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "app/model/entity/mall_email_log.h"
#include "app/service/msgservice/mailservice/mailservice.h"
#include "utility/record/record.h"

namespace adminForm {

// Describes how a shop sets up its mailbox, binds administrator addresses, sends mail and reads it
// back. Two calls return mail from different places: list pages through logged mail, pull returns
// messages in the mail service's own type. That type is why this header includes a service header.
struct EmailSettingReq {
    static constexpr rec::Route route{"/email/setting", "POST", "email", "邮件服务设置"};
    std::string smtp_host;
    int64_t smtp_port = 0;
    std::string imap_host;
    int64_t imap_port = 0;
    std::string username;
    // Needed only when the server, a port or the account changes. A rule on one field cannot
    // express that, so the rule is empty and the condition is left to the handling code.
    std::string password;
    static constexpr auto fields = std::tuple{
        rec::Field{"smtp_host", &EmailSettingReq::smtp_host, "", "SMTP服务器"},
        rec::Field{"smtp_port", &EmailSettingReq::smtp_port, "", "SMTP端口"},
        rec::Field{"imap_host", &EmailSettingReq::imap_host, "", "IMAP服务器"},
        rec::Field{"imap_port", &EmailSettingReq::imap_port, "", "IMAP端口"},
        rec::Field{"username", &EmailSettingReq::username, "", "邮箱账号"},
        rec::Field{"password", &EmailSettingReq::password, "", "邮箱密码（更改服务器、端口或账号时必填）"},
    };
};

struct EmailBindReq {
    static constexpr rec::Route route{"/email/bind", "POST", "email", "绑定邮箱"};
    // A single string although the name is plural, unlike attachment below, which is a real list.
    std::string emails;
    static constexpr auto fields = std::tuple{
        rec::Field{"emails", &EmailBindReq::emails, "required", "管理员邮箱"},
    };
};

struct EmailSendReq {
    static constexpr rec::Route route{"/email/send", "POST", "email", "发送邮件"};
    std::string recipient;
    std::string subject;
    std::string content;
    // Names files in the upload directory; the file contents are not part of the request.
    std::vector<std::string> attachment;
    static constexpr auto fields = std::tuple{
        rec::Field{"recipient", &EmailSendReq::recipient, "required", "收件人"},
        rec::Field{"subject", &EmailSendReq::subject, "required", "主题"},
        rec::Field{"content", &EmailSendReq::content, "required", "内容（HTML）"},
        rec::Field{"attachment", &EmailSendReq::attachment, "", "附件（上传目录中的文件）"},
    };
};

struct EmailListReq {
    static constexpr rec::Route route{"/email/list", "POST", "email", "获取邮件列表"};
    int64_t page_no = 0;
    int64_t limit = 0;
    // Both bounds of between count: a limit of 100 passes and 101 fails. The initial 0 of either
    // field is below its minimum, so paging has to be stated.
    static constexpr auto fields = std::tuple{
        rec::Field{"page_no", &EmailListReq::page_no, "bail|required|min:1", "页码"},
        rec::Field{"limit", &EmailListReq::limit, "bail|required|between:1,100", "每页数量"},
    };
};

struct EmailListRes {
    // Lets a client work out the pages: 45 mails at a limit of 20 make three.
    int64_t total = 0;
    std::vector<entity::MallEmailLog> list;
    static constexpr auto fields = std::tuple{
        rec::Field{"total", &EmailListRes::total, "", "总数"},
        rec::Field{"list", &EmailListRes::list, "", "邮件列表"},
    };
};

struct EmailPullReq {
    static constexpr rec::Route route{"/email/pull", "POST", "email", "拉取邮件"};
    // Unsigned, and min:1 rejects 0, so a pull asks for at least one message.
    uint32_t n = 0;
    static constexpr auto fields = std::tuple{
        rec::Field{"n", &EmailPullReq::n, "bail|required|min:1", "拉取数量"},
    };
};

struct EmailPullRes {
    std::vector<mailservice::Message> list;
    static constexpr auto fields = std::tuple{
        rec::Field{"list", &EmailPullRes::list, "", "邮件列表"},
    };
};

}  // namespace adminForm
