// Message records of the mail and product-import topics.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "utility/record/record.h"

namespace kfkservice {

// A prefixed name joined with "_" ("mall_send_email"). Not a broker name: publishers and
// listeners use the full names of boot/worker (NewTopic there).
using Topic = std::string;
Topic NewTopic(std::string_view name);

// Which mail log a queued mail updates.
using EmailType = std::string;
inline constexpr std::string_view EmailTypeSend = "send";
inline constexpr std::string_view EmailTypeReply = "reply";

// The message of the "send_email" topic.
struct MessageEmail {
    uint64_t MessageID = 0;               // mail-log row the worker updates
    EmailType Type;                       // "send", "reply"; anything else: no log row
    int64_t ShopID = 0;                   // shop whose mail settings send the mail
    std::string Subject;
    std::vector<std::string> Attachment;  // files under the uploads folder
    std::string Content;                  // HTML body
    std::string ReceiveEmail;             // the one recipient

    static constexpr auto fields = std::tuple{
        rec::Field{"message_id", &MessageEmail::MessageID},
        rec::Field{"email_type", &MessageEmail::Type},
        rec::Field{"shop_id", &MessageEmail::ShopID},
        rec::Field{"subject", &MessageEmail::Subject},
        rec::Field{"attachment", &MessageEmail::Attachment},
        rec::Field{"content", &MessageEmail::Content},
        rec::Field{"receive_email", &MessageEmail::ReceiveEmail},
    };
};

// The message of the "synchronize_products" topic.
struct SynchronizeProducts {
    int64_t ShopId = 0;
    std::string Token;

    static constexpr auto fields = std::tuple{
        rec::Field{"shop_id", &SynchronizeProducts::ShopId},
        rec::Field{"token", &SynchronizeProducts::Token},
    };
};

}  // namespace kfkservice
