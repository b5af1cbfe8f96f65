// The pieces of the install step that need no database: version texts, install options, the
// generated password and the version-service client.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <stdexcept>

#include "release/upgrade.h"
#include "release/version.h"
#include "tests/support/env.h"
#include "tests/support/fake_http.h"

namespace release_release_test {
namespace {

TEST(Version, DeconstructVersion) {
    struct Case {
        const char* text;
        bool ok;
        int64_t major, minor;
    } cases[] = {
        {"v2.3.1", true, 2, 3},   {"v1.2.x", true, 1, 2}, {"v10.20.", true, 10, 20},
        {"xv1.2.3", true, 1, 2},  {"v1.2", false, 0, 0},  {"v1.2.3.4", false, 0, 0},
        {"1.2.3", false, 0, 0},   {"v.2.3", false, 0, 0}, {"va.2.3", false, 0, 0},
        {"v1.b.3", false, 0, 0},  {"", false, 0, 0},      {"v1.2.3\n", true, 1, 2},
        {"v1 .2.3", false, 0, 0},
    };
    for (const auto& c : cases) {
        if (c.ok) {
            auto [major, minor] = release::deconstructVersion("v", c.text);
            EXPECT_EQ(major, c.major) << c.text;
            EXPECT_EQ(minor, c.minor) << c.text;
        } else {
            // Only std::invalid_argument is caught, so a refusal by another exception type fails
            // the test as well.
            try {
                release::deconstructVersion("v", c.text);
                ADD_FAILURE() << "accepted " << c.text;
            } catch (const std::invalid_argument& e) {
                EXPECT_STREQ(e.what(), "wrong version number") << c.text;
            }
        }
    }
}

TEST(Version, CodeVersionIsReadWithoutTrailingWhiteSpace) {
    std::filesystem::path p = std::filesystem::temp_directory_path() / testsupport::UniqueName("version_");
    auto read = [&](const std::string& content) {
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before ReadCodeVersion opens it. Each call overwrites the previous content, and
        // binary mode keeps "\r\n" as written.
        std::ofstream(p, std::ios::binary) << content;
        return release::ReadCodeVersion(p.string());
    };
    EXPECT_EQ(read("v1.2.3\n"), "v1.2.3");
    EXPECT_EQ(read("v1.2.3 \r\n\t"), "v1.2.3");
    EXPECT_EQ(read("v1.2.3"), "v1.2.3");
    try {
        // Six bytes on disk, as many as "v1.2.3" has, but three once the line ends are trimmed.
        // The expected message ends in the trimmed text.
        read("v1.\n\n\n");
        ADD_FAILURE() << "a short version was accepted";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "version is broken: v1.");
    }
    // With the file gone, the same path now serves the missing-file case, which has its own
    // message.
    std::filesystem::remove(p);
    try {
        release::ReadCodeVersion(p.string());
        ADD_FAILURE() << "a missing file was accepted";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "mission version");
    }
}

TEST(InstallOptions, LeadingOptionsOnly) {
    struct Case {
        // The vector holds no closing null pointer as the argv of main does, so the parser has to
        // stop at the count it is given.
        std::vector<const char*> argv;
        const char* name;
        const char* password;
    } cases[] = {
        {{"tarvo", "--quillon_init_admin_name=boss", "--quillon_init_admin_password", "s3cret!"},
         "boss",
         "s3cret!"},
        {{"tarvo", "-quillon_init_admin_name", "boss", "worker"}, "boss", ""},
        {{"tarvo", "-h", "--quillon_init_admin_password=a=b", "after"}, "", "a=b"},
        // Parsing stops at the sub-command: what follows is the command's business.
        {{"tarvo", "worker", "--quillon_init_admin_name=late"}, "", ""},
        {{"tarvo", "--", "--quillon_init_admin_name=late"}, "", ""},
        {{"tarvo", "--quillon_init_admin_name"}, "", ""},
        {{"tarvo"}, "", ""},
    };
    // The table pins down that a value may follow "=" or be the next argument, that one dash works
    // like two, that the unknown "-h" is passed over, and that only the first "=" splits, so
    // "--quillon_init_admin_password=a=b" yields "a=b".
    for (const auto& c : cases) {
        auto o = release::ParseInstallOptions(static_cast<int>(c.argv.size()), c.argv.data());
        EXPECT_EQ(o.adminName, c.name) << c.argv.size();
        EXPECT_EQ(o.adminPassword, c.password) << c.argv.size();
    }
}

TEST(InstallOptions, EnvironmentWhereNoOptionIsGiven) {
    // The white space around both values must be gone from the result.
    setenv("quillon_init_admin_name", "  from-env \n", 1);
    setenv("quillon_init_admin_password", "\tenv-password ", 1);
    const char* none[] = {"tarvo", "worker"};
    auto o = release::ReadInstallOptions(2, none);
    EXPECT_EQ(o.adminName, "from-env");
    EXPECT_EQ(o.adminPassword, "env-password");
    // The fallback works per field: the name comes from the option while the password, not given
    // here, still comes from the environment.
    const char* given[] = {"tarvo", "--quillon_init_admin_name=opt", "worker"};
    o = release::ReadInstallOptions(3, given);
    EXPECT_EQ(o.adminName, "opt");
    EXPECT_EQ(o.adminPassword, "env-password");
    // The environment belongs to the whole process, so the variables must not stay set for later
    // tests.
    unsetenv("quillon_init_admin_name");
    unsetenv("quillon_init_admin_password");
    o = release::ReadInstallOptions(2, none);
    EXPECT_EQ(o.adminName, "");
    EXPECT_EQ(o.adminPassword, "");
}

TEST(Password, GeneratedFromTheSixtyTwoCharacters) {
    const std::string alphabet = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    std::set<char> seen;
    std::set<std::string> passwords;
    // 2000 passwords of 8 characters make the 16000 draws that the check on seen counts on.
    for (int i = 0; i < 2000; ++i) {
        std::string p = release::Checker::generatePassword();
        ASSERT_EQ(p.size(), 8u);
        for (char c : p) {
            ASSERT_NE(alphabet.find(c), std::string::npos) << p;
            seen.insert(c);
        }
        passwords.insert(p);
    }
    EXPECT_EQ(seen.size(), alphabet.size());  // 16000 draws miss none of 62
    // 62^8 is about 2.2e14 and 2000 passwords form about 2 million pairs, so with even draws a
    // repeat has a chance of roughly one in a hundred million.
    EXPECT_EQ(passwords.size(), 2000u);
}

class VersionService : public testing::Test {
protected:
    void UseService(const std::string& baseUrl) {
        testsupport::WriteTestConfig("", "vs_", "operator:\n  baseUrl: \"" + baseUrl + "\"\n");
    }
    // Folds both outcomes into one text: the prefix "answered " marks a success, so a test that
    // expects an error cannot mistake a returned version for one.
    static std::string ErrorOf(const std::string& version) {
        try {
            return "answered " + release::getNextVersion(version);
        } catch (const std::exception& e) {
            return e.what();
        }
    }
};

TEST_F(VersionService, AsksForTheVersionAfterTheStoredOne) {
    testsupport::HttpReply reply;
    // The handler captures reply by reference, so changing reply between calls changes the next
    // answer. It is declared before the server and therefore outlives it.
    testsupport::FakeHttpServer fake([&](const testsupport::HttpExchange&) { return reply; }, false);
    // The added slash checks the joining of the address and the path: the target below must still
    // start with a single slash.
    UseService(fake.BaseUrl() + "/");

    reply.body = R"({"code":0,"msg":"ok","data":{"version":"v1.3.0"}})";
    EXPECT_EQ(release::getNextVersion("v1.2.7"), "v1.3.0");
    auto reqs = fake.Requests();
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].method, "POST");
    EXPECT_EQ(reqs[0].target, "/v1/open/upgrade/check");
    EXPECT_EQ(reqs[0].body, R"({"current_version":"v1.2.7"})");

    // A code other than 0 turns the service's msg into the error text, unchanged.
    reply.body = R"({"code":40,"msg":"unknown version","data":null})";
    EXPECT_EQ(ErrorOf("v1.2.7"), "unknown version");
    reply.body = "<html>busy</html>";
    reply.status = 502;
    EXPECT_NE(ErrorOf("v1.2.7").find("no JSON"), std::string::npos);
}

TEST_F(VersionService, UnreachableOrUnsetIsAnError) {
    UseService("http://127.0.0.1:" + std::to_string(testsupport::UnusedPort()));
    // rfind with position 0 matches only at the start, so this accepts whatever error text comes
    // back as long as no version was returned.
    EXPECT_EQ(ErrorOf("v1.0.0").rfind("answered", 0), std::string::npos);
    UseService("");
    EXPECT_EQ(ErrorOf("v1.0.0"), "operator.baseUrl is not set");
}

}  // namespace
}  // namespace release_release_test
