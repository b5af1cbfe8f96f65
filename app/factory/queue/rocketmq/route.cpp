// Name servers, routes, broker connections, and the stored-message format of pull answers.
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <nlohmann/json.hpp>

#include "app/factory/queue/rocketmq/client.h"

namespace rocketmq {

namespace {

// Finds out which brokers serve a topic, keeps the connections to them, and turns the bytes of a
// pull answer into Message values. GetRoute asks one name server after another and hands the
// answer body to ParseTopicRoute; MasterAddress then picks an address for which
// BrokerConnections::Get can supply a connection. DecodeMessages walks the stored messages with
// Reader, inflating compressed bodies and splitting the properties on the way. Truncated or
// unparsable input ends in an Error. The logger, the name server position and the connection map
// are each guarded by a mutex.
std::mutex loggerMu;
std::shared_ptr<Logger> logger;

using nlohmann::json;

// Quotes bare integer object keys ({0:"a"} -> {"0":"a"}) outside strings.
std::string QuoteIntegerKeys(const std::string& in) {
    std::string out;
    out.reserve(in.size() + 16);
    bool inString = false;
    for (size_t i = 0; i < in.size(); ++i) {
        char c = in[i];
        out.push_back(c);
        if (inString) {
            // An escaped character is copied together with its backslash, so an escaped quote does
            // not end the string.
            if (c == '\\' && i + 1 < in.size())
                out.push_back(in[++i]);
            else if (c == '"')
                inString = false;
            continue;
        }
        if (c == '"') {
            inString = true;
            continue;
        }
        // A key can only follow '{' or ','. The comma in [1,2] gets here too, but no ':' comes
        // after the 2, so it stays unquoted.
        if (c != '{' && c != ',') continue;
        size_t j = i + 1;
        while (j < in.size() && std::isspace(static_cast<unsigned char>(in[j]))) ++j;
        size_t start = j;
        if (j < in.size() && in[j] == '-') ++j;
        while (j < in.size() && std::isdigit(static_cast<unsigned char>(in[j]))) ++j;
        size_t end = j;
        while (j < in.size() && std::isspace(static_cast<unsigned char>(in[j]))) ++j;
        if (end > start && j < in.size() && in[j] == ':') {
            out.append(in, i + 1, start - i - 1);
            out += '"';
            out.append(in, start, end - start);
            out += '"';
            // Resume at the last digit so that ++i lands just past the key: for {0:"a"} i becomes
            // 1, and the ':' at 2 is copied next.
            i = end - 1;
        }
    }
    return out;
}

// Reads big-endian numbers and byte runs front to back, checking the remaining length before each
// read. It borrows the data, so the views from Bytes live only as long as the underlying buffer.
class Reader {
public:
    explicit Reader(std::string_view data) : data_(data) {}
    size_t Left() const { return data_.size() - pos_; }
    uint64_t Uint(int bytes) {
        Need(static_cast<size_t>(bytes));
        uint64_t v = 0;
        // The first byte ends up highest: 01 02 gives 1 * 256 + 2 = 258.
        for (int i = 0; i < bytes; ++i) v = (v << 8) | static_cast<unsigned char>(data_[pos_++]);
        return v;
    }
    int32_t Int32() { return static_cast<int32_t>(Uint(4)); }
    int64_t Int64() { return static_cast<int64_t>(Uint(8)); }
    std::string_view Bytes(size_t n) {
        Need(n);
        auto v = data_.substr(pos_, n);
        pos_ += n;
        return v;
    }

private:
    void Need(size_t n) const {
        if (Left() < n) throw Error("bad message data: truncated");
    }
    std::string_view data_;
    size_t pos_ = 0;
};

std::string Inflate(std::string_view in) {
    z_stream zs{};
    if (inflateInit(&zs) != Z_OK) throw Error("bad message data: cannot start inflating");
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    zs.avail_in = static_cast<uInt>(in.size());
    std::string out;
    char buf[16384];
    int rc = Z_OK;
    while (rc == Z_OK) {
        zs.next_out = reinterpret_cast<Bytef*>(buf);
        zs.avail_out = sizeof buf;
        rc = inflate(&zs, Z_NO_FLUSH);
        out.append(buf, sizeof buf - zs.avail_out);
        // Checked after each 16384-byte chunk, so a small input cannot grow the output past the
        // limit by more than one chunk.
        if (out.size() > kMaxFrameLength) {
            inflateEnd(&zs);
            throw Error("bad message data: compressed body inflates beyond " +
                        std::to_string(kMaxFrameLength) + " bytes");
        }
        // All input is used and the output buffer still has room, yet the stream has not ended: it
        // was cut short. Leaving the loop here leads to the corrupt-body error.
        if (rc == Z_OK && zs.avail_in == 0 && zs.avail_out != 0) rc = Z_BUF_ERROR;
    }
    inflateEnd(&zs);
    if (rc != Z_STREAM_END) throw Error("bad message data: compressed body is corrupt");
    return out;
}

std::string Hex(uint64_t v, int bytes) {
    static const char* digits = "0123456789ABCDEF";
    std::string s(static_cast<size_t>(bytes) * 2, '0');
    // Fills from the right, one hex digit per four bits, keeping leading zeros: Hex(10, 1) is
    // "0A".
    for (int i = bytes * 2 - 1; i >= 0; --i, v >>= 4) s[static_cast<size_t>(i)] = digits[v & 15];
    return s;
}

constexpr uint32_t kMagicV1 = 0xDAA320A7u;
constexpr uint32_t kMagicV2 = 0xDAA320ABu;
constexpr int32_t kCompressedFlag = 1;
constexpr int32_t kBornHostV6Flag = 1 << 4;
constexpr int32_t kStoreHostV6Flag = 1 << 5;

}  // namespace

void SetLogger(std::shared_ptr<Logger> l) {
    std::lock_guard lock(loggerMu);
    logger = std::move(l);
}

// Returns a shared copy, so a caller's logger stays alive even if SetLogger replaces it meanwhile.
// The result is null until one has been set.
std::shared_ptr<Logger> GetLogger() {
    std::lock_guard lock(loggerMu);
    return logger;
}

void CheckNameServers(const std::vector<std::string>& addresses) {
    if (addresses.empty()) throw Error("rocketmq name server address is empty");
    for (const auto& a : addresses) SplitAddress(a);
}

// The master is the broker address with id 0. An unknown broker, or one without id 0, gives an
// empty string, which callers must check for.
std::string TopicRoute::MasterAddress(const std::string& brokerName) const {
    for (const auto& b : brokerDatas)
        if (b.brokerName == brokerName)
            if (auto it = b.brokerAddrs.find(0); it != b.brokerAddrs.end()) return it->second;
    return {};
}

TopicRoute ParseTopicRoute(const std::string& body) {
    // Integer keys, as in brokerAddrs, are not valid JSON and must be quoted before parsing.
    // Exceptions are off here, so a syntax error shows up as a discarded value.
    json j = json::parse(QuoteIntegerKeys(body), nullptr, false);
    if (j.is_discarded() || !j.is_object()) throw Error("bad route data: not a JSON object");
    TopicRoute route;
    try {
        const json queueDatas = j.value("queueDatas", json::array());
        for (const auto& q : queueDatas) {
            QueueData d;
            // A missing brokerName rejects the whole route, while the missing numbers below fall
            // back to their defaults.
            d.brokerName = q.at("brokerName").get<std::string>();
            d.readQueueNums = q.value("readQueueNums", 0);
            d.writeQueueNums = q.value("writeQueueNums", 0);
            d.perm = q.value("perm", 6);
            route.queueDatas.push_back(std::move(d));
        }
        const json brokerDatas = j.value("brokerDatas", json::array());
        for (const auto& b : brokerDatas) {
            BrokerData d;
            d.brokerName = b.at("brokerName").get<std::string>();
            const json addrs = b.value("brokerAddrs", json::object());
            for (auto it = addrs.begin(); it != addrs.end(); ++it)
                d.brokerAddrs[std::stoll(it.key())] = it->get<std::string>();
            route.brokerDatas.push_back(std::move(d));
        }
    } catch (const json::exception& e) {
        throw Error(std::string("bad route data: ") + e.what());
    } catch (const std::logic_error&) {  // stoll
        throw Error("bad route data: broker id is not a number");
    }
    return route;
}

NameServerClient::NameServerClient(std::vector<std::string> addresses, int timeoutMs)
    : addresses_(std::move(addresses)), timeoutMs_(timeoutMs) {
    for (const auto& a : addresses_) conns_.push_back(std::make_unique<Connection>(a, timeoutMs_));
}

// The lock is held during the network call, so lookups through one client run one at a time.
TopicRoute NameServerClient::GetRoute(const std::string& topic) {
    std::lock_guard lock(mu_);
    std::string lastError = "no name server";
    for (size_t tries = 0; tries < conns_.size(); ++tries) {
        auto& conn = *conns_[current_];
        Command req;
        req.code = RequestCode::GetRouteInfoByTopic;
        req.extFields["topic"] = topic;
        Command answer;
        try {
            answer = conn.Invoke(std::move(req), timeoutMs_);
        } catch (const Error& e) {
            lastError = e.what();
            // The move outlasts this call, so later lookups start at the server that last
            // answered. With three servers and current_ at 2, the next one tried is 0.
            current_ = (current_ + 1) % conns_.size();
            continue;
        }
        // Thrown outside the try block: a server that answers with a refusal ends the lookup, and
        // the others are not asked.
        if (answer.code != ResponseCode::Success) throw BrokerError(answer.code, answer.remark);
        return ParseTopicRoute(answer.body);
    }
    throw Error("route of topic " + topic + ": " + lastError);
}

// Creates the connection on first use and returns the same one afterwards. The map holds pointers,
// so the returned reference stays valid when other addresses are added.
Connection& BrokerConnections::Get(const std::string& address) {
    std::lock_guard lock(mu_);
    auto& c = conns_[address];
    if (!c) c = std::make_unique<Connection>(address, connectTimeoutMs_);
    return *c;
}

void BrokerConnections::AbortAll() {
    std::lock_guard lock(mu_);
    for (auto& [_, c] : conns_) c->Abort();
}

// Writes key, \x01, value, \x02 for each entry. Nothing is escaped, so keys and values must not
// contain these two bytes.
std::string EncodeProperties(const std::map<std::string, std::string>& properties) {
    std::string s;
    for (const auto& [k, v] : properties) {
        s += k;
        s += '\x01';
        s += v;
        s += '\x02';
    }
    return s;
}

// Reverses EncodeProperties. The last \x02 may be absent, an item without \x01 is skipped, and of
// duplicate keys the last one wins.
std::map<std::string, std::string> DecodeProperties(std::string_view text) {
    std::map<std::string, std::string> out;
    while (!text.empty()) {
        auto end = text.find('\x02');
        auto item = text.substr(0, end);
        auto sep = item.find('\x01');
        if (sep != std::string_view::npos)
            out[std::string(item.substr(0, sep))] = std::string(item.substr(sep + 1));
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return out;
}

std::vector<Message> DecodeMessages(const std::string& body) {
    std::vector<Message> out;
    Reader all(body);
    while (all.Left() > 0) {
        // The size counts its own four bytes: 100 means 96 more follow, and anything below 4 is
        // impossible.
        auto totalSize = all.Int32();
        if (totalSize < 4) throw Error("bad message data: size " + std::to_string(totalSize));
        // Each message gets its own reader, so a bad inner length cannot run into the next
        // message, and unread bytes at its end are skipped.
        Reader r(all.Bytes(static_cast<size_t>(totalSize) - 4));
        Message m;
        auto magic = static_cast<uint32_t>(r.Int32());
        if (magic != kMagicV1 && magic != kMagicV2) throw Error("bad message data: unknown magic code");
        // Unused fields must still be read, since the position of each later field depends on it.
        r.Int32();  // body CRC
        m.queueId = r.Int32();
        r.Int32();  // flag
        m.queueOffset = r.Int64();
        int64_t physicalOffset = r.Int64();
        int32_t sysFlag = r.Int32();
        m.bornTimestamp = r.Int64();
        // A host is an address plus a four-byte port: 4 + 4 bytes for IPv4, 16 + 4 for IPv6.
        r.Bytes((sysFlag & kBornHostV6Flag) ? 20 : 8);
        m.storeTimestamp = r.Int64();
        std::string_view storeHost = r.Bytes((sysFlag & kStoreHostV6Flag) ? 20 : 8);
        m.reconsumeTimes = r.Int32();
        r.Int64();  // prepared transaction offset
        auto bodyLength = r.Int32();
        if (bodyLength < 0) throw Error("bad message data: negative body length");
        auto rawBody = r.Bytes(static_cast<size_t>(bodyLength));
        m.body = (sysFlag & kCompressedFlag) ? Inflate(rawBody) : std::string(rawBody);
        // The magic code decides the width of the topic length: two bytes for V2, one for V1.
        auto topicLength = r.Uint(magic == kMagicV2 ? 2 : 1);
        m.topic = std::string(r.Bytes(topicLength));
        auto propertiesLength = r.Uint(2);
        m.properties = DecodeProperties(r.Bytes(propertiesLength));
        if (auto it = m.properties.find("UNIQ_KEY"); it != m.properties.end() && !it->second.empty()) {
            m.msgId = it->second;
        } else {  // the offset message id: store host and commit-log offset in hex
            // An IPv4 host gives 16 digits and the offset another 16, so 32 in all; with IPv6 it
            // is 56.
            for (unsigned char c : storeHost) m.msgId += Hex(c, 1);
            m.msgId += Hex(static_cast<uint64_t>(physicalOffset), 8);
        }
        out.push_back(std::move(m));
    }
    return out;
}

}  // namespace rocketmq
