/*
 * Starts a recharge at the store service and answers with an HTML page showing the QR code to pay
 * with. The amount is turned into text, posted through the shop's client, and the image in the
 * reply is checked as base64 before it is placed in the page. That order matters, because
 * RechargePage inserts its argument without escaping. The page is written straight into the HTTP
 * reply, not returned as a value.
 */
#include "app/controller/adminController/recharge.h"

#include <stdexcept>
#include <string>

#include "app/controller/adminController/storeservice.h"
#include "app/service/transport/transport.h"
#include "internal/http/request.h"
#include "utility/money/decimal.h"
#include "xerror/xerror.h"

namespace adminController {
namespace {

// The fields tuple ties JSON keys to members, so a member added without an entry there is not
// filled from the reply.
struct RechargeData {
    std::string qr_code_summary;
    static constexpr auto fields = std::tuple{rec::Field{"qr_code_summary", &RechargeData::qr_code_summary}};
};
// The service wraps its payload in a "data" object, hence the second level.
struct RechargeReply {
    RechargeData data;
    static constexpr auto fields = std::tuple{rec::Field{"data", &RechargeReply::data}};
};

// Padded base64 of the standard alphabet, nothing else: the text goes into the page as it is.
bool IsBase64(const std::string& text) {
    if (text.empty() || text.size() % 4 != 0) return false;
    size_t end = text.size();
    // At most two '=' are stripped and a further one fails the alphabet test: "QUI=" leaves three
    // characters and passes, "Q===" leaves "Q=" and is refused.
    for (int pad = 0; pad < 2 && end > 0 && text[end - 1] == '='; ++pad) --end;
    for (size_t i = 0; i < end; ++i) {
        char c = text[i];
        bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
                  c == '/';
        if (!ok) return false;
    }
    return end > 0;
}

// Cents, written without trailing zeros: 12.345 -> "12.35", 12.5 -> "12.5", 10 -> "10".
std::string AmountText(double amount) {
    try {
        // An amount that cannot be converted or rounded is reported as a wrong parameter and not
        // as an internal error.
        return money::Decimal::FromDouble(amount).Round().ToString();
    } catch (const std::exception&) {
        throw xerror::REQUEST_PARAMETER_WRONG;
    }
}

}  // namespace

// Plain concatenation: a quote or angle bracket in qrBase64 would change the markup, so callers
// must check the text first, as Index does with IsBase64.
std::string RechargePage(const std::string& qrBase64) {
    return "<!DOCTYPE html>\n"
           "<html lang=\"zh-CN\">\n"
           "<head>\n"
           "<meta charset=\"UTF-8\">\n"
           "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
           "<title>微信支付二维码</title>\n"
           "<style>\n"
           "html, body { margin: 0; padding: 0; }\n"
           "body { background: #f2f2f2; min-height: 100vh; display: flex; align-items: center;"
           " justify-content: center; }\n"
           ".card { background: #fff; max-width: 500px; width: 100%; box-sizing: border-box; padding: 20px;"
           " border-radius: 10px; box-shadow: 0 4px 16px rgba(0, 0, 0, 0.1); }\n"
           ".card img { display: block; max-width: 100%; height: auto; margin: 0 auto; }\n"
           "</style>\n"
           "</head>\n"
           "<body>\n"
           "<div class=\"card\"><img src=\"data:image/jpeg;base64," +
           qrBase64 +
           "\" alt=\"微信支付二维码\"></div>\n"
           "</body>\n"
           "</html>\n";
}

void cRecharge::Index(model::Context& ctx, const adminForm::RechargeReq& req) {
    // Converted first, so a bad amount ends the call before anything is sent to the service.
    std::string amount = AmountText(req.amount);
    transport::Client client = ShopStoreClient(ctx);
    RechargeReply reply;
    // The client is given a pointer to this local, so reply has to stay alive until Do has
    // returned.
    client.SetResult(&reply);
    // The amount is sent as a JSON string, not a number: 12.5 becomes {"amount":"12.5"}.
    client.Do("POST", "/v1/service/recharge", rec::Json{{"amount", amount}}.dump());
    // A reply without the code leaves the string empty, which IsBase64 refuses too, so no page
    // with a blank image is produced.
    if (!IsBase64(reply.data.qr_code_summary)) throw std::runtime_error("充值二维码数据不是base64文本");
    if (!ctx.Request) throw std::runtime_error("no reply to write the recharge page into");
    http::Response& w = ctx.Request->Reply();
    // Drops what was already buffered, so the body is the page alone.
    w.ClearBuffer();
    w.SetHeader("Content-Type", "text/html; charset=utf-8");
    w.Write(RechargePage(reply.data.qr_code_summary));
}

}  // namespace adminController
