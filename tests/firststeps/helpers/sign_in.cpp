// The sign-in of the first steps (docs/selling.md), for its test: the server keeps a captcha's answer in
// its own memory, which the test cannot read, so the test runs the two sign-in requests here, in
// a process whose captcha store holds the answer the request names. Everything after the captcha
// check is the server's own code, on the same database and Redis (tokens work on the server).
//   first_steps_sign_in <address> <JSON body>      (config/config.yaml of the working directory)
// Prints the reply envelope as the server would; /admin/login/sign and /mall/member/login only.
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <exception>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "app/com/captcha/captcha.h"
#include "app/controller/adminController/login.h"
#include "app/form/adminForm/login.h"
#include "app/form/input/mall_member.h"
#include "app/model/context.h"
#include "app/service/mall/member.h"
#include "internal/inject.h"
#include "utility/record/record_json.h"
#include "xerror/xerror.h"

namespace {

using Json = nlohmann::ordered_json;

std::string Text(const Json& body, const char* key) {
    auto it = body.find(key);
    return it != body.end() && it->is_string() ? it->get<std::string>() : std::string();
}

bool EndsWith(std::string_view s, std::string_view end) {
    return s.size() >= end.size() && s.substr(s.size() - end.size()) == end;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: first_steps_sign_in <address> <JSON body>\n");
        return 2;
    }
    setenv("TZ", "UTC", 1);
    tzset();
    internal::RegisterServices();
    std::string_view url = argv[1];
    Json body = Json::parse(argv[2], nullptr, false);
    if (!body.is_object()) {
        std::fprintf(stderr, "the body is no JSON object\n");
        return 2;
    }
    captcha::DefaultStore().Put(Text(body, "cid"), Text(body, "code"));
    model::Context ctx = model::Context::Background();
    Json reply = {{"code", 0}, {"message", "OK"}};
    try {
        if (EndsWith(url, "/admin/login/sign")) {
            adminForm::LoginSignReq req;
            rec::Decode(body, req);
            reply["data"] = rec::ToJson(adminController::login{}.Sign(ctx, req));
        } else if (EndsWith(url, "/mall/member/login")) {
            input::MallMemberLoginInp in{Text(body, "lang"),  Text(body, "zone"),     Text(body, "phone"),
                                         Text(body, "email"), Text(body, "password"), Text(body, "cid"),
                                         Text(body, "code")};
            reply["data"] = {{"token", service::mall::MallMember().Login(ctx, in)}};
        } else {
            std::fprintf(stderr, "not a sign-in address: %s\n", argv[1]);
            return 2;
        }
    } catch (const xerror::Error& e) {
        reply = {{"code", e.Code()}, {"message", e.Message()}};
    } catch (const std::exception& e) {
        reply = {{"code", 1}, {"message", e.what()}};
    }
    std::printf("%s\n", reply.dump().c_str());
    return 0;
}
