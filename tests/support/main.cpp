// The test binary's entry. `--tarvo_folder=<dir>` runs only the tests defined in the files of
// tests/<dir>/ (each CTest entry is one folder), within whatever --gtest_filter selects.
#include <fnmatch.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr std::string_view kFolderFlag = "--tarvo_folder=";

// Whether a file path names a file under tests/<folder>/ (the path is as the compiler saw it:
// absolute, or relative to the build folder).
bool InFolder(std::string_view file, const std::string& folder) {
    const std::string part = "tests/" + folder + "/";
    for (size_t at = file.find(part); at != std::string_view::npos; at = file.find(part, at + 1))
        if (at == 0 || file[at - 1] == '/') return true;
    return false;
}

bool MatchesAny(const std::string& name, std::string_view patterns) {
    while (!patterns.empty()) {
        size_t end = patterns.find(':');
        std::string pattern(patterns.substr(0, end));
        if (!pattern.empty() && fnmatch(pattern.c_str(), name.c_str(), 0) == 0) return true;
        if (end == std::string_view::npos) break;
        patterns.remove_prefix(end + 1);
    }
    return false;
}

// The filter's own selection, as gtest reads it: positive patterns (all when none), then
// negative ones after a '-'.
bool Selected(const std::string& name, std::string_view filter) {
    size_t dash = filter.find('-');
    std::string_view positive = filter.substr(0, dash);
    std::string_view negative = dash == std::string_view::npos ? std::string_view{} : filter.substr(dash + 1);
    if (!positive.empty() && !MatchesAny(name, positive)) return false;
    return !MatchesAny(name, negative);
}

}  // namespace

int main(int argc, char** argv) {
    std::string folder;
    std::vector<char*> args;
    for (int i = 0; i < argc; ++i) {
        std::string_view arg = argv[i];
        if (i > 0 && arg.substr(0, kFolderFlag.size()) == kFolderFlag)
            folder = std::string(arg.substr(kFolderFlag.size()));
        else
            args.push_back(argv[i]);
    }
    int count = static_cast<int>(args.size());
    args.push_back(nullptr);
    ::testing::InitGoogleTest(&count, args.data());
    if (!folder.empty()) {
        const std::string filter = GTEST_FLAG_GET(filter);
        std::string names;
        auto* unit = ::testing::UnitTest::GetInstance();
        for (int s = 0; s < unit->total_test_suite_count(); ++s) {
            const auto* suite = unit->GetTestSuite(s);
            for (int t = 0; t < suite->total_test_count(); ++t) {
                const auto* info = suite->GetTestInfo(t);
                if (!InFolder(info->file(), folder)) continue;
                std::string name = std::string(suite->name()) + "." + info->name();
                if (Selected(name, filter)) names += (names.empty() ? "" : ":") + name;
            }
        }
        if (names.empty()) {
            std::fprintf(stderr, "no test of tests/%s/ matches the filter \"%s\"\n", folder.c_str(), filter.c_str());
            return 1;
        }
        GTEST_FLAG_SET(filter, names);
    }
    return RUN_ALL_TESTS();
}
