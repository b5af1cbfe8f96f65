/*
 * Reads the newest mails of an inbox over IMAPS with libcurl and turns their parts into Message
 * values with GMime. Pull drives it: a SELECT tells how many mails there are, then each wanted
 * mail is fetched by its number, parsed by ParseMail and appended, and the collected list is
 * reversed at the end. One curl handle serves the whole pull, so options set for one transfer stay
 * in force for the next until they are replaced. GMime has to be initialised before the first
 * parse, which Pull sees to.
 */
#include <gmime/gmime.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <stdexcept>

#include "app/service/msgservice/mailservice/mailservice.h"
#include "app/service/msgservice/mailservice/transport.h"
#include "utility/base64.h"

namespace mailservice {
namespace {

// Both limits are in seconds and apply to each transfer, not to a whole Pull: with n = 10 there
// can be 11 transfers, each with its own 120 seconds.
constexpr long kImapConnectTimeoutS = 15;
constexpr long kImapTimeoutS = 120;

// Curl's write callback: it may run several times for one transfer, so it appends. Returning fewer
// bytes than were given would make curl abort the transfer.
size_t Collect(char* data, size_t size, size_t n, void* user) {
    static_cast<std::string*>(user)->append(data, size * n);
    return size * n;
}

// The count of "* <n> EXISTS" in the untagged replies of SELECT.
int64_t Exists(const std::string& replies) {
    int64_t total = 0;
    size_t pos = 0;
    while ((pos = replies.find("* ", pos)) != std::string::npos) {
        long long n = 0;
        char word[16] = {};
        // Lines such as "* FLAGS (...)" fail at the number, and "* 0 RECENT" fails at the word. "*
        // 23 EXISTS" gives 23; if several such lines come, the last one counts.
        if (std::sscanf(replies.c_str() + pos, "* %lld %15s", &n, word) == 2 && std::string_view(word) == "EXISTS")
            total = n;
        pos += 2;
    }
    return total;
}

// Owns one GObject reference and drops it at scope end; null is allowed. Copying is deleted
// because two owners would drop the same reference twice.
template <class T>
struct GUnref {
    T* p;
    explicit GUnref(T* x) : p(x) {}
    ~GUnref() {
        if (p) g_object_unref(p);
    }
    GUnref(const GUnref&) = delete;
    GUnref& operator=(const GUnref&) = delete;
};

// The byte array belongs to the stream, so the bytes are copied out before the stream is released.
// The length is taken from the array, which keeps zero bytes inside the data.
std::string StreamBytes(GMimeStream* s) {
    GByteArray* arr = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(s));
    return arr ? std::string(reinterpret_cast<const char*>(arr->data), arr->len) : std::string();
}

// The transfer-decoded bytes of a leaf part; text in another character set becomes UTF-8.
std::string PartBytes(GMimePart* part) {
    GMimeDataWrapper* content = g_mime_part_get_content(part);
    if (!content) return {};
    GUnref<GMimeStream> mem(g_mime_stream_mem_new());
    GMimeContentType* type = g_mime_object_get_content_type(GMIME_OBJECT(part));
    const char* charset = type ? g_mime_content_type_get_parameter(type, "charset") : nullptr;
    bool text = type && g_mime_content_type_is_type(type, "text", "*");
    // UTF-8 and US-ASCII text is valid UTF-8 already and, like anything that is not text, is
    // written without a charset filter.
    if (text && charset && g_ascii_strcasecmp(charset, "utf-8") != 0 && g_ascii_strcasecmp(charset, "us-ascii") != 0) {
        GUnref<GMimeStream> filtered(g_mime_stream_filter_new(mem.p));
        GUnref<GMimeFilter> conv(g_mime_filter_charset_new(charset, "UTF-8"));
        // For a character set without a converter the filter stream stays empty and the bytes pass
        // through unconverted.
        if (conv.p) g_mime_stream_filter_add(GMIME_STREAM_FILTER(filtered.p), conv.p);
        g_mime_data_wrapper_write_to_stream(content, filtered.p);
        // The filter stream may still hold converted bytes; without the flush the end of the text
        // could be missing from mem.
        g_mime_stream_flush(filtered.p);
    } else {
        g_mime_data_wrapper_write_to_stream(content, mem.p);
    }
    return StreamBytes(mem.p);
}

// "2006-01-02 15:04:05.999999 -0700 MST"-style text.
std::string DateText(GDateTime* dt) {
    if (!dt) return {};
    gchar* base = g_date_time_format(dt, "%Y-%m-%d %H:%M:%S");
    std::string out = base ? base : "";
    g_free(base);
    int us = g_date_time_get_microsecond(dt);
    // Trailing zeros of the fraction are dropped: 250000 microseconds give ".25", 500 give
    // ".0005". A zero fraction is skipped altogether, so the trimming loop always meets a non-zero
    // digit and stops before the point.
    if (us) {
        char frac[16];
        std::snprintf(frac, sizeof frac, ".%06d", us);
        std::string f = frac;
        while (f.back() == '0') f.pop_back();
        out += f;
    }
    gchar* zone = g_date_time_format(dt, "%z");
    std::string z = zone ? zone : "";
    g_free(zone);
    // A mail date carries an offset, not a zone name: the offset stands for the name too.
    return out + " " + z + " " + (z == "+0000" ? std::string("UTC") : z);
}

// Flattens the list in its order to bare addresses without display names. A group is replaced by
// its members through recursion, and a null list gives an empty result.
std::vector<std::string> Addresses(InternetAddressList* list) {
    std::vector<std::string> out;
    if (!list) return out;
    int n = internet_address_list_length(list);
    for (int i = 0; i < n; ++i) {
        InternetAddress* a = internet_address_list_get_address(list, i);
        if (INTERNET_ADDRESS_IS_MAILBOX(a)) {
            const char* addr = internet_address_mailbox_get_addr(INTERNET_ADDRESS_MAILBOX(a));
            if (addr) out.emplace_back(addr);
        } else if (INTERNET_ADDRESS_IS_GROUP(a)) {
            auto inner = Addresses(internet_address_group_get_members(INTERNET_ADDRESS_GROUP(a)));
            out.insert(out.end(), inner.begin(), inner.end());
        }
    }
    return out;
}

// A plain file name made of the subject: no separators, no parent references.
std::string SafeName(const std::string& subject) {
    std::string s = subject;
    for (auto& c : s)
        if (c == '/' || c == '\\' || c == '\0') c = '_';
    // Runs after the separators are replaced: "a/../b" is "a_.._b" by now and becomes "a___b".
    // Each pass shortens the text by one character, so the loop ends.
    size_t pos;
    while ((pos = s.find("..")) != std::string::npos) s.replace(pos, 2, "_");
    if (s.empty()) s = "mail";
    return s;
}

// Writes the copy only when the INBOX folder is already there. Failures are swallowed through the
// error code and the stream state, so a copy that cannot be written does not stop the pull.
void KeepCopy(const std::string& subject, const std::string& bytes) {
    namespace fs = std::filesystem;
    std::error_code ec;
    if (!fs::is_directory("INBOX", ec)) return;
    fs::path file = fs::path("INBOX") / (SafeName(subject) + ".eml");
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    if (!out) return;
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    fs::permissions(file, static_cast<fs::perms>(0766), ec);
}

struct Walk {
    std::vector<GMimePart*> leaves;
};

// Called by GMime for each node of the mail's tree. Multipart containers are not GMimePart and are
// passed over. The stored pointers are borrowed from the message and are valid only while it
// lives.
void CollectPart(GMimeObject*, GMimeObject* part, gpointer data) {
    if (GMIME_IS_PART(part)) static_cast<Walk*>(data)->leaves.push_back(GMIME_PART(part));
}

// The parts of one fetched mail as messages; none when it does not parse as a mail.
std::vector<Message> ParseMail(const std::string& raw) {
    std::vector<Message> out;
    if (raw.empty()) return out;
    GUnref<GMimeStream> stream(g_mime_stream_mem_new_with_buffer(raw.data(), raw.size()));
    GUnref<GMimeParser> parser(g_mime_parser_new_with_stream(stream.p));
    GMimeParserOptions* opts = g_mime_parser_options_new();
    // Raw 8-bit headers in another character set are read as UTF-8, else GB18030, else Latin-1.
    const char* fallback[] = {"UTF-8", "GB18030", "ISO-8859-1", nullptr};
    g_mime_parser_options_set_fallback_charsets(opts, fallback);
    GUnref<GMimeMessage> msg(g_mime_parser_construct_message(parser.p, opts));
    g_mime_parser_options_free(opts);
    if (!msg.p || !g_mime_message_get_mime_part(msg.p)) return out;

    // The headers are read once into base, and each part starts as a copy of it, so every Message
    // of a mail carries the same sender, recipients, subject and date.
    Message base;
    const char* subject = g_mime_message_get_subject(msg.p);
    base.Subject = subject ? subject : "";
    auto from = Addresses(g_mime_message_get_from(msg.p));
    if (!from.empty()) base.From = from.front();
    base.To = Addresses(g_mime_message_get_to(msg.p));
    base.Date = DateText(g_mime_message_get_date(msg.p));

    Walk walk;
    g_mime_message_foreach(msg.p, CollectPart, &walk);
    if (walk.leaves.empty() && GMIME_IS_PART(g_mime_message_get_mime_part(msg.p)))
        walk.leaves.push_back(GMIME_PART(g_mime_message_get_mime_part(msg.p)));
    for (GMimePart* part : walk.leaves) {
        Message m = base;
        // An HTML text with an attached invoice.pdf gives two messages: one with the encoded text
        // and Attachment {""}, one with an empty Body and Attachment {"invoice.pdf"}. Attachment
        // thus has exactly one entry either way; the attached bytes are not returned.
        if (g_mime_part_is_attachment(part)) {
            const char* name = g_mime_part_get_filename(part);
            m.Attachment = {name ? name : ""};
        } else {
            std::string bytes = PartBytes(part);
            KeepCopy(base.Subject, bytes);
            m.Body = utility::Base64Encode(bytes);
            m.Attachment = {""};
        }
        out.push_back(std::move(m));
    }
    return out;
}

}  // namespace

IMAPService::IMAPService(std::string host, int port, std::string username, std::string password)
    : host_(std::move(host)), port_(port), username_(std::move(username)), password_(std::move(password)) {}

IMAPService NewIMAPService(std::string host, int port, std::string username, std::string password) {
    return IMAPService(std::move(host), port, std::move(username), std::move(password));
}

std::vector<Message> IMAPService::Pull(uint32_t n) const {
    static std::once_flag once;
    std::call_once(once, [] { g_mime_init(); });

    std::string base = ServerUrl("imaps", host_, port_) + "/";
    CurlHandle curl;
    curl_easy_setopt(curl.get(), CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_ALL));
    ApplyTls(curl.get());
    // Declared at function level so that the list stays alive for every transfer made with this
    // handle.
    SList connectTo;
    ApplyConnectTo(curl.get(), connectTo, connectTo_);
    curl_easy_setopt(curl.get(), CURLOPT_CONNECTTIMEOUT, kImapConnectTimeoutS);
    curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT, kImapTimeoutS);
    curl_easy_setopt(curl.get(), CURLOPT_USERNAME, username_.c_str());
    curl_easy_setopt(curl.get(), CURLOPT_PASSWORD, password_.c_str());
    curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, Collect);

    // Log in and select the mailbox for reading and writing.
    std::string replies;
    curl_easy_setopt(curl.get(), CURLOPT_URL, base.c_str());
    curl_easy_setopt(curl.get(), CURLOPT_CUSTOMREQUEST, "SELECT INBOX");
    curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &replies);
    // Not caught here: a failed connection, login or selection ends the pull, unlike a failed
    // fetch in the loop below.
    curl.Perform("imap");
    int64_t total = Exists(replies);
    // Back to curl's own command; otherwise the fetches below would send SELECT INBOX again
    // instead of asking for a mail.
    curl_easy_setopt(curl.get(), CURLOPT_CUSTOMREQUEST, nullptr);

    std::vector<Message> out;
    if (n == 0 || total <= 0) return out;
    // With 120 mails and n = 50 this starts at 71 and reads 71 to 120; with 8 mails it starts at 1
    // and reads them all.
    int64_t first = total > static_cast<int64_t>(n) ? total - n + 1 : 1;
    for (int64_t seq = first; seq <= total; ++seq) {
        std::string raw;
        // MAILINDEX takes the position in the mailbox, which is what the EXISTS count is measured
        // in, not a UID.
        std::string url = base + "INBOX;MAILINDEX=" + std::to_string(seq);
        curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
        // raw is a new string in each round, so the handle must be pointed at it again before the
        // transfer.
        curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &raw);
        try {
            curl.Perform("imap fetch");
        } catch (const std::exception&) {
            continue;  // a message that cannot be fetched is left out
        }
        auto parts = ParseMail(raw);
        out.insert(out.end(), std::make_move_iterator(parts.begin()), std::make_move_iterator(parts.end()));
    }
    // Fetching ran from oldest to newest. Parts 71a, 71b, 72a come out as 72a, 71b, 71a.
    std::reverse(out.begin(), out.end());
    return out;
}

}  // namespace mailservice
