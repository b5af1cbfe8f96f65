/*
 * Turns an order and the broker account into one Packet, writes that packet as SOAP XML for
 * sending and as JSON for storing, posts the XML and reduces the answer to an Outcome. BuildPacket
 * comes first, and EnvelopeXml and StoredJson both read its result, so message and record share
 * the same texts and differ in what they hold back: the XML drops empty elements, the JSON blanks
 * the password. Call passes the answer through Decode and starts from a Decode of nothing, so a
 * failed transport yields an Outcome of the same shape. The functions share no mutable state.
 */
#include "app/logic/mall/order/insure.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <pugixml.hpp>
#include <random>
#include <sstream>
#include <string_view>

#include "utility/cfgutil/cfgutil.h"
#include "utility/httpclient/httpclient.h"
#include "utility/logger.h"
#include "utility/money/decimal.h"

namespace logic::mall::insure {
namespace {

using Json = nlohmann::ordered_json;

constexpr const char* kSoapNs = "http://schemas.xmlsoap.org/soap/envelope/";

Group Make(const char* name, std::vector<Elem> elems) { return Group{name, name, std::move(elems)}; }

// The element name without its namespace prefix.
std::string_view LocalName(const pugi::xml_node& n) {
    std::string_view name = n.name();
    // "soap:Body" gives "Body"; a name without a colon comes back whole. The view points into the
    // node's own name, so it must not outlive the document.
    auto colon = name.find(':');
    return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

// Returns the first matching element, or a null node when there is none. A null node has no
// children and reads as empty text, which lets Decode nest these calls without checking each
// level.
pugi::xml_node ChildNamed(const pugi::xml_node& parent, std::string_view local) {
    for (auto c = parent.first_child(); c; c = c.next_sibling())
        if (c.type() == pugi::node_element && LocalName(c) == local) return c;
    return {};
}

Json GroupJson(const Group& g, bool hidePwd) {
    Json out = Json::object();
    // Members keep the order of the group, since the JSON type is the ordered one. The password is
    // recognised by its JSON name, so renaming "Pwd" in BuildPacket without changing this test
    // would put it into the stored text.
    for (const auto& e : g.elems) out[e.json] = hidePwd && e.json == "Pwd" ? std::string() : e.text;
    return out;
}

std::chrono::milliseconds SecondsSetting(const char* key, int64_t dflt) {
    // A setting of 0 or below becomes 1 second; 30 is returned as 30,000 milliseconds.
    return std::chrono::seconds(std::max<int64_t>(1, cfgutil::GetInt(key, dflt)));
}

}  // namespace

std::string AmountText(double payment) {
    return money::Decimal::FromDouble(payment).RoundTo(2, money::Rounding::HalfUp).ToString();
}

std::string NewExtsequenceNo() {
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                        std::chrono::system_clock::now().time_since_epoch())
                        .count();
    std::mt19937_64 gen(static_cast<uint64_t>(ns));
    std::uniform_int_distribution<uint64_t> pick(0, 99999999);
    // The 32 digits and the closing zero byte fit in 40. The number has at most 8 digits, so
    // 1234567 comes out as 25 zeros followed by 1234567.
    char buf[40];
    std::snprintf(buf, sizeof buf, "%032llu", static_cast<unsigned long long>(pick(gen)));
    return buf;
}

// Needs a non-null order with at least one line, because the title is read with front(). Each
// triple is XML name, JSON name, text, and the order of groups and elements here is the order in
// both outputs.
Packet BuildPacket(const adminForm::InsureAccount& a, const std::string& xmlns, const Subject& s) {
    const auto& o = s.order->MallOrder;
    Packet p;
    p.xmlns = xmlns;
    p.head = Make("Head", {{"requsetType", "RequsetType", "ML0001"},
                           {"userId", "UserId", a.UserId},
                           {"pwd", "Pwd", a.Pwd},
                           {"extsequenceNo", "ExtsequenceNo", s.extsequenceNo},
                           {"trade", "Trade", a.Trade},
                           {"tranType", "TranType", "14"},
                           {"riskNo", "RiskNo", "H"}});
    // The applicant comes from the account settings, the insured person below from the order.
    // "IsOverseas" is empty in both, so it shows up in the stored JSON but not in the XML.
    p.body.push_back(
        Make("INSURANCE_APPLICANT", {{"personType", "PersonType", "02"},
                                     {"isOverseas", "IsOverseas", ""},
                                     {"certificateNo", "CertificateNo", a.CertificateNo},
                                     {"name", "Name", a.Name},
                                     {"contackName", "ContackName", a.ContackName},
                                     {"phone", "Phone", a.Phone},
                                     {"proposerLinkmanEmail", "ProposerLinkmanEmail", a.ProposerLinkmanEmail},
                                     {"proposerAddress", "ProposerAddress", a.ProposerAddress},
                                     {"proposerPostcode", "ProposerPostcode", a.ProposerPostcode}}));
    p.body.push_back(Make("INSURED_INFO", {{"personType", "PersonType", "01"},
                                           {"isOverseas", "IsOverseas", ""},
                                           {"certificateNo", "CertificateNo", o.IdNumber},
                                           {"name", "Name", o.IdName},
                                           {"contackName", "ContackName", o.FirstName + o.LastName},
                                           {"contackPhone", "ContackPhone", o.Phone},
                                           {"email", "Email", s.email},
                                           {"address", "Address", o.State + o.City + o.Street + o.Apartment},
                                           {"zipCode", "ZipCode", o.ZipCode}}));
    // Only the first line's title describes the goods, however many lines the order has.
    p.body.push_back(Make("INSURANCE_POLICY", {{"goodsName", "GoodsName", s.order->OrderItem.front().Title},
                                               {"quantityMarks", "QuantityMarks", "1"},
                                               {"bill", "Bill", o.ShipmentId},
                                               {"field1", "Field1", "1"}}));
    p.body.push_back(Make("INSURANCE_DETAIL", {{"portName", "PortName", "中国"},
                                               {"desName", "DesName", s.countryName},
                                               {"insureAmount", "InsureAmount", AmountText(o.Payment)},
                                               {"insureCurrency", "InsureCurrency", "RMB"}}));
    return p;
}

std::string EnvelopeXml(const Packet& p) {
    pugi::xml_document doc;
    auto decl = doc.append_child(pugi::node_declaration);
    decl.append_attribute("version") = "1.0";
    decl.append_attribute("encoding") = "UTF-8";
    auto env = doc.append_child("soap:Envelope");
    env.append_attribute("xmlns:soap") = kSoapNs;
    auto packet = env.append_child("soap:Body").append_child("Packet");
    packet.append_attribute("type") = "Request";
    packet.append_attribute("version") = "1.0";
    // As a default namespace this covers the packet and its unprefixed descendants, while the
    // envelope keeps the "soap" prefix.
    packet.append_attribute("xmlns") = p.xmlns.c_str();
    // The node is a handle, so passing it by value still appends to the same document. A group
    // whose texts are all empty still gets its own element.
    auto fill = [](pugi::xml_node parent, const Group& g) {
        auto node = parent.append_child(g.xml.c_str());
        for (const auto& e : g.elems)
            if (!e.text.empty()) node.append_child(e.xml.c_str()).text().set(e.text.c_str());
    };
    fill(packet, p.head);
    // This is the packet's own "Body", nested inside "soap:Body".
    auto body = packet.append_child("Body");
    for (const auto& g : p.body) fill(body, g);
    std::ostringstream out;
    doc.save(out, "", pugi::format_raw, pugi::encoding_utf8);
    return out.str();
}

std::string StoredJson(const Packet& p) {
    Json body = Json::object();
    // Nothing is hidden here because the password sits in the head, which is written with hidePwd
    // set.
    for (const auto& g : p.body) body[g.json] = GroupJson(g, false);
    Json out = {{"XMLName", {{"Space", ""}, {"Local", "Packet"}}},
                {"Type", "Request"},
                {"Version", "1.0"},
                {"Xmlns", p.xmlns},
                {"Head", GroupJson(p.head, true)},
                {"Body", body}};
    return out.dump();
}

Outcome Decode(long httpStatus, const std::string& body) {
    pugi::xml_document doc;
    pugi::xml_node soapBody;
    // If parsing fails, soapBody stays null and every lookup below comes out empty.
    if (doc.load_buffer(body.data(), body.size())) {
        auto env = doc.document_element();
        if (LocalName(env) == "Envelope") soapBody = ChildNamed(env, "Body");
    }
    auto fault = ChildNamed(soapBody, "Fault");
    auto head = ChildNamed(ChildNamed(soapBody, "Packet"), "Head");
    // Status 0 passes the first test, so an empty answer fails for want of a head. HTTP 200 with a
    // fault fails too, with the fault's texts kept. "messageCode" is copied below but not tested:
    // status 1 means the answer was readable, whatever code it carries.
    const bool decoded = httpStatus < 400 && !fault && head;
    Json h = Json::object();
    for (const char* name : {"requsetType", "userId", "extsequenceNo", "projectNo", "trade", "tranType",
                             "riskNo", "messageCode", "messageName"}) {
        std::string key(name);
        // Raises the first letter, so "messageCode" is stored as "MessageCode". This works only
        // for names that start with a lower-case letter.
        key[0] = static_cast<char>(key[0] - 'a' + 'A');
        h[key] = decoded ? ChildNamed(head, name).text().get() : "";
    }
    Json f = {{"FaultCode", ChildNamed(fault, "faultcode").text().get()},
              {"FaultString", ChildNamed(fault, "faultstring").text().get()}};
    return Outcome{decoded ? 1 : 2, h.dump(), Json{{"Fault", f}}.dump()};
}

Outcome Call(const adminForm::InsureAccount& a, const std::string& envelope, const std::string& orderId) {
    httpclient::Request req;
    req.method = "POST";
    req.url = a.Url;
    req.headers = {{"SOAPAction", a.SoapAction}, {"Content-Type", "text/xml; charset=utf-8"}};
    req.body = envelope;
    req.connectTimeout = SecondsSetting("insure.connectTimeout", 30);
    req.timeout = SecondsSetting("insure.timeout", 90);
    req.keepAlive = false;
    Outcome out = Decode(0, "");  // no answer: failed, every member empty
    // Only the client's own error type is turned into a failed Outcome; other exceptions reach the
    // caller. A refused application is logged and still returned, so the caller can store it.
    try {
        auto res = httpclient::Do(req);
        out = Decode(res.status, res.body);
        if (out.status != 1)
            utility::Error("insure: order " + orderId + ": the broker refused the application (HTTP " +
                           std::to_string(res.status) + ")");
    } catch (const httpclient::Error& e) {
        utility::Error("insure: order " + orderId + ": the broker call failed: " + e.what());
    }
    return out;
}

}  // namespace logic::mall::insure
