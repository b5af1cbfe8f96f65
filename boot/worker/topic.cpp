/*
 * Builds broker topic names from a configured prefix and a bare name. The prefix is looked up at
 * each call, while the list of bare names is built once and handed out by reference.
 */
#include "boot/worker/topic.h"

#include "utility/cfgutil/cfgutil.h"

namespace worker {

std::string TopicPrefix() {
    std::string p = cfgutil::Get("queue.kafka.topic_prefix");
    return p.empty() ? std::string("mall") : p;
}

std::string NewTopic(std::string_view name) { return TopicPrefix() + std::string(name); }

const std::vector<std::string>& TopicNames() {
    static const std::vector<std::string> names{
        "test",          "order_flow",         "send_email",           "trans_good",
        "trans_words",   "trans_shop",         "trans_article",        "trans_cats",
        "trans_article_cats", "synchronize_products", "google_url_index", "request-log",
    };
    return names;
}

}  // namespace worker
