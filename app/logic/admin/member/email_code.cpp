/*
 * Codes are held as two Redis keys that point at each other, so either side can be looked up and
 * checked against the other. A caller first creates a code, then checks it, which leaves it in
 * place, and at last uses it up. The keys change in separate commands, so other requests can come
 * in between; that is why a key is mostly removed through DeleteIf, on condition of its value.
 */
#include "app/logic/admin/member/email_code.h"

#include <stdexcept>

#include "app/com/vcode/vcode.h"
#include "app/service/redisservice/pool.h"
#include "app/service/redisservice/redisservice.h"
#include "xerror/xerror.h"

namespace logic::admin {
namespace {

using redisservice::Key;

using vcode::DeleteIf;
using vcode::kCodeTtl;
using vcode::kMaxWrongTries;

std::string CodeKey(std::string_view code) { return "verify_email_admin_" + std::string(code); }
std::string AddressKey(std::string_view address) { return "verify_email_admin_addr_" + std::string(address); }
std::string TriesKey(std::string_view address) { return "verify_email_admin_tries_" + std::string(address); }

// The address's code and its counters go; the code key only while it still names the address.
void Void(std::string_view address) {
    auto pool = redisservice::DefaultPool();
    auto code = pool->Command("GET", Key{AddressKey(address)}).Text();
    if (code) DeleteIf(CodeKey(*code), address);
    pool->Command("DEL", Key{AddressKey(address)}, Key{TriesKey(address)});
}

void WrongTry(std::string_view address) {
    auto pool = redisservice::DefaultPool();
    // Without a current code there is nothing to void, so wrong guesses for such an address create
    // no counter.
    if (pool->Command("EXISTS", Key{AddressKey(address)}).integer == 0) return;
    std::string tries = TriesKey(address);
    int64_t n = pool->Command("INCR", Key{tries}).integer;
    // Only the first try sets the lifetime; later tries do not prolong it.
    if (n == 1) pool->Command("EXPIRE", Key{tries}, kCodeTtl);
    if (n >= kMaxWrongTries) Void(address);
}

}  // namespace

std::string GetEmailByCode(model::Context&, std::string_view code) {
    return redisservice::NewRedisService().MustGetString(CodeKey(code));
}

std::string NewEmailCode(std::string_view address) {
    constexpr int kConsoleCodeDigits = 6;  // codes are keyed by themselves: longer than the storefront's
    auto pool = redisservice::DefaultPool();
    std::string code;
    // A code that is live for another address is not handed out twice.
    for (int i = 0;; ++i) {
        code = vcode::RandomDigits(kConsoleCodeDigits);
        // NX makes SET answer nil when the code key exists, so claiming the code and testing that
        // it is free are one step.
        if (!pool->Command("SET", Key{CodeKey(code)}, address, "NX", "EX", kCodeTtl).IsNil()) break;
        if (i == 20) throw std::runtime_error("no free e-mail code");
    }
    auto old = pool->Command("SET", Key{AddressKey(address)}, code, "EX", kCodeTtl, "GET").Text();
    // The old code may have expired and been given to another address since, hence the conditional
    // delete.
    if (old && *old != code) DeleteIf(CodeKey(*old), address);
    pool->Command("DEL", Key{TriesKey(address)});
    return code;
}

void CheckEmailCode(model::Context& ctx, std::string_view address, std::string_view code) {
    std::string owner;
    try {
        owner = GetEmailByCode(ctx, code);
    } catch (const xerror::Error&) {
        WrongTry(address);
        throw;
    }
    auto current = redisservice::DefaultPool()->Command("GET", Key{AddressKey(address)}).Text();
    // Both directions must agree: while NewEmailCode is between storing the new code and deleting
    // the old one, the old key still names the address, but current already differs.
    if (owner != address || current != code) {
        WrongTry(address);
        throw xerror::EMAIL_CODE_ERROR;
    }
}

void UseEmailCode(std::string_view address, std::string_view code) {
    if (!DeleteIf(CodeKey(code), address)) throw xerror::NO_CACHE;
    // A newer code stored for the address meanwhile does not match and stays.
    DeleteIf(AddressKey(address), code);
    redisservice::DefaultPool()->Command("DEL", Key{TriesKey(address)});
}

}  // namespace logic::admin
