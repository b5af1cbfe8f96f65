/*
 * Checks the round trip of a password: a string made by Hash goes back into Verify with the typed
 * password and a separate salt. Verify answers Ok for a hash at the current cost and OkNeedsRehash
 * for a match on a weaker or older form. Wrong passwords and malformed stored strings both come
 * back as Mismatch.
 */
#include "utility/password/password.h"

#include <argon2.h>
#include <gtest/gtest.h>

#include <string>

namespace utility_password_test {
namespace {

using password::Check;

TEST(Password, HashIsArgon2idWithCurrentCostAndFreshSalt) {
    std::string a = password::Hash("correct horse");
    std::string b = password::Hash("correct horse");
    EXPECT_TRUE(a.starts_with("$argon2id$v=19$m=19456,t=2,p=1$")) << a;
    EXPECT_NE(a, b);  // random salt
    EXPECT_EQ(password::Verify("correct horse", a, ""), Check::Ok);
    // An Argon2id string carries its own salt, so the separate argument changes nothing.
    EXPECT_EQ(password::Verify("correct horse", b, "any salt"), Check::Ok);
    EXPECT_EQ(password::Verify("correct horsf", a, ""), Check::Mismatch);
    EXPECT_EQ(password::Verify("", a, ""), Check::Mismatch);
}

TEST(Password, WeakerArgon2idVerifiesButAsksForRehash) {
    const char salt[] = "0123456789abcdef";
    char encoded[256];
    // One pass over 4096 KiB is below the current two passes over 19456 KiB. The length 16 leaves
    // out the terminator of the 17-byte salt array.
    ASSERT_EQ(argon2id_hash_encoded(1, 4096, 1, "pw", 2, salt, 16, 32, encoded, sizeof encoded), ARGON2_OK);
    EXPECT_EQ(password::Verify("pw", encoded, ""), Check::OkNeedsRehash);
    EXPECT_EQ(password::Verify("px", encoded, ""), Check::Mismatch);
}

TEST(Password, LegacyMd5Form) {
    // md5("secret" + "pepper")
    const std::string stored = "175f352dfaefb7086c066a36e69be09c";
    // Hex digits match in either case, but 31 digits or a final "g" do not.
    struct {
        const char* plain;
        std::string stored;
        const char* salt;
        Check want;
    } cases[] = {
        {"secret", stored, "pepper", Check::OkNeedsRehash},
        {"secret", "1770AAEF03CF3DCC11B24C161B05F5B9", "pepper", Check::OkNeedsRehash},
        {"secret", stored, "peppex", Check::Mismatch},
        {"secrex", stored, "pepper", Check::Mismatch},
        {"secretpepper", stored, "", Check::Mismatch},  // no salt: never verifies
        {"secret", stored.substr(0, 31), "pepper", Check::Mismatch},
        {"secret", stored.substr(0, 31) + "g", "pepper", Check::Mismatch},
        {"secret", "", "pepper", Check::Mismatch},
        {"secret", "$argon2id$garbage", "pepper", Check::Mismatch},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(password::Verify(c.plain, c.stored, c.salt), c.want)
            << c.plain << " " << c.stored << " " << c.salt;
    }
}

}  // namespace
}  // namespace utility_password_test
