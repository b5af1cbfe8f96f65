// The sender check of the payment gateway's notifications.
//
// The gateway signs every notification with the application secret of the "pay" settings
// (`app_secret`) and sends two headers with it:
//   X-Notify-Timestamp: the Unix seconds of sending, in decimal
//   X-Notify-Signature: lower-case hex of HMAC-SHA256(app_secret, timestamp + "\n" + raw body)
// A notification is taken only when the signature matches (compared in constant time) and the
// timestamp is at most kNotifySkew seconds away from now. Sign is the one signing function:
// the handler's check, the test gateway and the tests all use it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace notify {

inline constexpr const char* kTimestampHeader = "X-Notify-Timestamp";
inline constexpr const char* kSignatureHeader = "X-Notify-Signature";
inline constexpr int64_t kNotifySkew = 300;

// Lower-case hex HMAC-SHA256 of timestamp + "\n" + body keyed with the secret.
std::string Sign(std::string_view secret, std::string_view timestamp, std::string_view body);

// Whether the headers' values prove the body comes from the holder of the secret at a time
// within kNotifySkew of `now` (Unix seconds). An empty secret proves nothing.
bool Verify(std::string_view secret, std::string_view timestamp, std::string_view signature,
            std::string_view body, int64_t now);

}  // namespace notify
