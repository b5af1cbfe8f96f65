/*
 * Turns one queued mail message into an SMTP send and an update of its log row. The body is
 * decoded, the shop's mail settings are read, then the mail is built and sent, and the result of
 * that last step is written as status and failure_reason to the row named by MessageID. A failure
 * before the send step ends the run with a log line alone, so the row is not updated.
 */
#include <cstdio>
#include <exception>

#include "app/service/admin/email.h"
#include "app/service/admin/shop.h"
#include "app/service/kfkservice/kfkservice.h"
#include "app/service/msgservice/mailservice/mailservice.h"
#include "boot/worker/worker.h"
#include "utility/logger.h"
#include "utility/record/record_json.h"

namespace worker {

void SendEmailWorker(model::Context& ctx, const std::string& body) {
    std::printf("*****************emailHandleWorker收到的消息*****************:\n");
    std::fflush(stdout);

    kfkservice::MessageEmail msg;
    if (auto r = rec::FromJsonText(body, msg, rec::DecodeOptions{false}); !r) {
        utility::Error("emailHandleWorker_JSON_Unmarshal_Error:" + r.error);
        return;
    }

    std::optional<mailservice::EmailSetter> setter;
    try {
        setter = service::admin::Shop().GetFullShopInfoByShopId(ctx, msg.ShopID).EmailSetter;
        if (!setter) {
            utility::Error("emailHandleWorker_GetFullShopInfoByShopId_Error:" + std::string(xerror::EMAIL_SETTER_WRONG.what()));
            return;
        }
    } catch (const std::exception& e) {
        utility::Error(std::string("emailHandleWorker_GetFullShopInfoByShopId_Error:") + e.what());
        return;
    }

    // Starts as success; anything thrown while the mail is built, routed or sent turns it to 0 and
    // keeps the exception text as the failure reason.
    int status = 1;
    std::string reason;
    try {
        mailservice::Message mail;
        mail.To = {msg.ReceiveEmail};
        mail.Subject = msg.Subject;
        mail.Body = msg.Content;
        // Only files of the uploads folder go out as attachments.
        for (const auto& path : msg.Attachment) mail.Attachment.push_back(mailservice::UploadedFile(path));
        // The stored server is checked again and reached at the checked address.
        auto pin = service::admin::Email().Route(setter->SMTPHost, setter->SMTPPort);
        mailservice::NewSMTPService(setter->SMTPHost, static_cast<int>(setter->SMTPPort), setter->Username,
                                    setter->Password)
            .ConnectTo(std::move(pin))
            .SendHTML(mail);
    } catch (const std::exception& e) {
        utility::Error(std::string("emailHandleWorker_SendHTML_Error:") + e.what());
        status = 0;
        reason = e.what();
    }

    std::map<std::string, db::Value> values{{"status", status}, {"failure_reason", reason}};
    // Type picks the log table to update; a message of neither type updates none. A failed update
    // is logged and not thrown, because the mail may already have gone out and a redelivered
    // message would send it again.
    try {
        if (msg.Type == kfkservice::EmailTypeSend)
            service::admin::Email().UpdateSendLog(ctx, msg.MessageID, values);
        else if (msg.Type == kfkservice::EmailTypeReply)
            service::admin::Email().UpdateReplyLog(ctx, msg.MessageID, values);
    } catch (const std::exception& e) {
        utility::Error(std::string("emailHandleWorker_UpdateLog_Error:") + e.what());
    }
}

}  // namespace worker
