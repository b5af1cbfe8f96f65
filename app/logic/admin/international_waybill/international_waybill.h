// sInternationalWaybill: the parcel-label API's client (`parcel.url`, `parcel.email`,
// `parcel.password`; `parcel.connectTimeout` and `parcel.timeout` in seconds) and the order's
// parcel waybill row. The password is never logged.
#pragma once

#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "app/service/admin/international_waybill.h"
#include "utility/record/record.h"

namespace logic::admin {

namespace parcel {

// `fields` pairs each JSON key with a member, and rec::ToJson writes the request from these pairs,
// so a new member needs an entry here to be sent. The other structs of this namespace work the
// same way: the key's text belongs to the API, while the member's name is free to differ.
struct Account {
    std::string Email, Password;
    static constexpr auto fields = std::tuple{
        rec::Field{"email", &Account::Email},
        rec::Field{"password", &Account::Password},
    };
};

// GetWaybill fills this from an order line, except for Weight, which comes from the goods record.
struct Articles {
    std::string Description;
    int64_t Quantity = 0;
    double Value = 0;
    double Weight = 0;
    std::string HsCode;
    static constexpr auto fields = std::tuple{
        rec::Field{"description", &Articles::Description},
        rec::Field{"quantity", &Articles::Quantity},
        rec::Field{"value", &Articles::Value},
        rec::Field{"weight", &Articles::Weight},
        rec::Field{"hsCode", &Articles::HsCode},
    };
};

// GetWaybill builds one of these per order line and puts a single article in it, though the vector
// takes several. Weight is independent of the articles' weights: nothing here adds them up.
struct Parcels {
    double Weight = 0, Length = 0, Width = 0, Height = 0;
    // The type is written parcel::Articles because the member has the same name; unqualified, the
    // name would change its meaning inside the struct, which C++ does not allow.
    std::vector<parcel::Articles> Articles;
    static constexpr auto fields = std::tuple{
        rec::Field{"weight", &Parcels::Weight},     rec::Field{"length", &Parcels::Length},
        rec::Field{"width", &Parcels::Width},       rec::Field{"height", &Parcels::Height},
        rec::Field{"articles", &Parcels::Articles},
    };
};

// Filled by Sender from the order's warehouse; members it does not set are still sent, as empty
// strings.
struct SenderAddress {
    std::string FirstName, LastName, CompanyName, CountryCode, City, Street, PostalCode, PhoneNumber, Email;
    static constexpr auto fields = std::tuple{
        rec::Field{"firstName", &SenderAddress::FirstName},
        rec::Field{"lastName", &SenderAddress::LastName},
        rec::Field{"companyName", &SenderAddress::CompanyName},
        rec::Field{"countryCode", &SenderAddress::CountryCode},
        rec::Field{"city", &SenderAddress::City},
        rec::Field{"street", &SenderAddress::Street},
        rec::Field{"postalCode", &SenderAddress::PostalCode},
        rec::Field{"phoneNumber", &SenderAddress::PhoneNumber},
        rec::Field{"email", &SenderAddress::Email},
    };
};

// The sender's members plus District, which Receiver fills for country CN and leaves empty
// otherwise. Being separate types, the two addresses cannot be swapped by mistake in an
// assignment.
struct ReceiverAddress {
    std::string FirstName, LastName, CompanyName, CountryCode, City, District, Street, PostalCode,
        PhoneNumber, Email;
    static constexpr auto fields = std::tuple{
        rec::Field{"firstName", &ReceiverAddress::FirstName},
        rec::Field{"lastName", &ReceiverAddress::LastName},
        rec::Field{"companyName", &ReceiverAddress::CompanyName},
        rec::Field{"countryCode", &ReceiverAddress::CountryCode},
        rec::Field{"city", &ReceiverAddress::City},
        rec::Field{"district", &ReceiverAddress::District},
        rec::Field{"street", &ReceiverAddress::Street},
        rec::Field{"postalCode", &ReceiverAddress::PostalCode},
        rec::Field{"phoneNumber", &ReceiverAddress::PhoneNumber},
        rec::Field{"email", &ReceiverAddress::Email},
    };
};

// GetWaybill sets none of these, so the request carries the object with five empty strings.
struct AccessPoint {
    std::string Name, CountryCode, City, Street, PostalCode;
    static constexpr auto fields = std::tuple{
        rec::Field{"name", &AccessPoint::Name},
        rec::Field{"countryCode", &AccessPoint::CountryCode},
        rec::Field{"city", &AccessPoint::City},
        rec::Field{"street", &AccessPoint::Street},
        rec::Field{"postalCode", &AccessPoint::PostalCode},
    };
};

// GetWaybill fills this in place, through a reference into FullBody, so there is no copy to put
// back before sending.
struct CreateShipment {
    std::string Carrier, PlatformOrderNumber;
    // This flag and the next default to true and GetWaybill leaves them so: each of its requests
    // asks for a tracking number and the PDF. Changing a default here changes every shipment it
    // sends.
    bool CreateTrackingNumber = true;
    bool GetPdfFile = true;
    std::vector<parcel::Parcels> Parcels;
    parcel::SenderAddress SenderAddress;
    parcel::ReceiverAddress ReceiverAddress;
    AccessPoint UpsAccessPointAddress;
    static constexpr auto fields = std::tuple{
        rec::Field{"carrier", &CreateShipment::Carrier},
        rec::Field{"platformOrderNumber", &CreateShipment::PlatformOrderNumber},
        rec::Field{"createTrackingNumber", &CreateShipment::CreateTrackingNumber},
        rec::Field{"getPdfFile", &CreateShipment::GetPdfFile},
        rec::Field{"parcels", &CreateShipment::Parcels},
        rec::Field{"senderAddress", &CreateShipment::SenderAddress},
        rec::Field{"receiverAddress", &CreateShipment::ReceiverAddress},
        rec::Field{"upsAccessPointAddress", &CreateShipment::UpsAccessPointAddress},
    };
};

// The request: every member always present.
struct FullBody {
    // The credentials travel inside the body rather than in a header, so any dump of a FullBody
    // contains the password.
    parcel::Account Account;
    parcel::CreateShipment CreateShipment;
    static constexpr auto fields = std::tuple{
        rec::Field{"account", &FullBody::Account},
        rec::Field{"createShipment", &FullBody::CreateShipment},
    };
};

// Keep copies these into the waybill row, turning IncrementId into text and the TrackingNumber
// list into JSON text. A type changed here must still suit those conversions.
struct ShipmentAnswer {
    int64_t IncrementId = 0;
    std::string PdfUrlToken, PdfUrl;
    std::vector<std::string> TrackingNumber;
    std::string PdfContent;
    static constexpr auto fields = std::tuple{
        rec::Field{"incrementId", &ShipmentAnswer::IncrementId},
        rec::Field{"pdfUrlToken", &ShipmentAnswer::PdfUrlToken},
        rec::Field{"pdfUrl", &ShipmentAnswer::PdfUrl},
        rec::Field{"trackingNumber", &ShipmentAnswer::TrackingNumber},
        rec::Field{"pdfContent", &ShipmentAnswer::PdfContent},
    };
};

// The answer.
struct Response {
    // Decides whether the answer is kept. It starts false, so a Response that was never filled
    // counts as unsuccessful.
    bool Success = false;
    std::string Message;
    // Has the name of the request's struct but another type: the key createShipment is used in
    // both directions with different contents.
    ShipmentAnswer CreateShipment;
    static constexpr auto fields = std::tuple{
        rec::Field{"success", &Response::Success},
        rec::Field{"message", &Response::Message},
        rec::Field{"createShipment", &Response::CreateShipment},
    };
};

}  // namespace parcel

// Holds no state of its own: each call works from ctx, the order id and the settings, which are
// read anew every time.
class sInternationalWaybill : public service::admin::IInternationalWaybill {
public:
    // Returns nothing: the result is the stored row, and a failed step reaches the caller as an
    // exception. The label request runs inside this call, so the caller waits for it.
    void GetWaybill(model::Context& ctx, const std::string& orderId) override;
};

}  // namespace logic::admin
