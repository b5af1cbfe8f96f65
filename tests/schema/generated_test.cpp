// The committed schema script and records are what the generator makes of the description.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "tests/support/env.h"

TEST(SchemaGenerator, CommittedFilesMatchAFreshGeneration) {
    std::string cmd = "cd '" + testsupport::SourceDir() + "' && python3 tools/schema/gen.py --check";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << "run tools/schema/gen.py and commit the result";
}
