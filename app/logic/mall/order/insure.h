// The cargo-insurance broker's SOAP exchange: the application packet (its XML and its stored
// JSON), the broker's answer head and fault, and the call itself.
#pragma once

#include <string>
#include <vector>

#include "app/dao/mall_order.h"
#include "app/form/adminForm/sysconfig.h"

namespace logic::mall::insure {

// One element of the packet: its XML name, its member name in the stored JSON and its text.
struct Elem {
    std::string xml, json, text;
};
// A group of elements ("Head" and the four parts of "Body").
struct Group {
    std::string xml, json;
    std::vector<Elem> elems;
};

struct Packet {
    std::string xmlns;
    Group head;
    std::vector<Group> body;
};

// What the packet is made of besides the settings.
struct Subject {
    const dao::Order* order = nullptr;  // with at least one line
    std::string countryName;
    std::string email;
    std::string extsequenceNo;
};

// The payment rounded to 2 places (half away from zero) without trailing zeros: "12.5", "100".
std::string AmountText(double payment);
// A pseudo-random number from 0 to 99,999,999 (seeded with the time in nanoseconds) as 32
// digits with leading zeros.
std::string NewExtsequenceNo();

Packet BuildPacket(const adminForm::InsureAccount& account, const std::string& xmlns, const Subject& s);
// The SOAP 1.1 envelope holding the packet (elements with empty text left out).
std::string EnvelopeXml(const Packet& p);
// The packet as stored: every member present, "Pwd" emptied.
std::string StoredJson(const Packet& p);

// The outcome of one application as stored.
struct Outcome {
    int status = 2;           // 1: the answer decoded; 2: the application failed
    std::string receiveJson;  // the answer's head, every member present (all empty when failed)
    std::string errJson;      // the fault, every member present (all empty when none was sent)
};

// Decodes an answer: a status of 400 or above, a fault or an answer that does not decode is a
// failure (the fault kept when there is one).
Outcome Decode(long httpStatus, const std::string& body);
// POSTs the envelope with the SOAP action, within the "insure" time-outs; a transport failure or
// time-out is a failure without fault.
Outcome Call(const adminForm::InsureAccount& account, const std::string& envelope,
             const std::string& orderId);

}  // namespace logic::mall::insure
