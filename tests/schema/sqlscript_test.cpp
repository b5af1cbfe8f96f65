/*
 * Pins how a SQL script is cut into statements and how those statements are then run. The table of
 * cases feeds SplitSqlScript alone and compares whole lists of pieces. The two tests after it hand
 * ExecuteSqlScript a callback in place of a database, so what was run, and how far, is read from
 * what the callback saw.
 */
#include "release/sqlscript.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace schema_sqlscript_test {
namespace {

using Pieces = std::vector<std::string>;

struct SplitCase {
    // Becomes the suffix of the test's name, so it must be unique and hold just letters, digits
    // and underscores.
    const char* name;
    std::string text;
    Pieces want;
};

class SplitTest : public testing::TestWithParam<SplitCase> {};

TEST_P(SplitTest, Splits) { EXPECT_EQ(release::SplitSqlScript(GetParam().text), GetParam().want); }

// A cut takes the semicolon and the break with it, so a last piece with no break after it keeps
// its semicolon: "SELECT 2;". Length is judged after trimming: "  ab ;" leaves "ab" and is
// dropped, while "abcde" has five characters and stays.
INSTANTIATE_TEST_SUITE_P(
    Rules, SplitTest,
    testing::Values(
        SplitCase{"plain", "CREATE TABLE a (x int);\nCREATE TABLE b (y int);\n",
                  {"CREATE TABLE a (x int)", "CREATE TABLE b (y int)"}},
        SplitCase{"windows_breaks", "SELECT 1;\r\nSELECT 2;\r\n", {"SELECT 1", "SELECT 2"}},
        SplitCase{"last_piece_without_break", "SELECT 1;\nSELECT 2;", {"SELECT 1", "SELECT 2;"}},
        SplitCase{"only_a_semicolon_right_before_the_break_cuts", "SELECT 'a;b' ;  \nSELECT 3;\n",
                  {"SELECT 'a;b' ;  \nSELECT 3"}},
        SplitCase{"trimmed", "  \n\t SELECT 1 \n;\n", {"SELECT 1"}},
        SplitCase{"conditional_comment_skipped_whatever_follows",
                  "/*!40101 SET NAMES utf8 */;\n/*!x*/ SELECT 1;\nSELECT 2;\n", {"SELECT 2"}},
        SplitCase{"four_characters_or_fewer_skipped", "abcd;\n  ab ;\nabcde;\n", {"abcde"}},
        SplitCase{"comment_lines_stay_with_their_statement", "-- head\nSELECT 1;\n",
                  {"-- head\nSELECT 1"}},
        SplitCase{"empty", "", {}}),
    [](const testing::TestParamInfo<SplitCase>& info) { return std::string(info.param.name); });

TEST(ExecuteSqlScript, RefusesNoAutoValueOnZeroBeforeRunningAnything) {
    int calls = 0;
    try {
        // The refused text is in the second statement, yet the first must not run either: the
        // whole script is checked up front.
        release::ExecuteSqlScript("SELECT 1;\nSET SQL_MODE = 'NO_AUTO_VALUE_ON_ZERO';\n",
                                  [&](const std::string&) { ++calls; });
        FAIL() << "no error";
    } catch (const release::SqlScriptError& e) {
        EXPECT_STREQ(e.what(),
                     "the sql file include NO_AUTO_VALUE_ON_ZERO is not supported, please remove it and try again");
    }
    EXPECT_EQ(calls, 0);
}

TEST(ExecuteSqlScript, StopsAtTheFirstFailingStatementNamingIt) {
    std::vector<std::string> run;
    try {
        release::ExecuteSqlScript("SELECT 1;\nSELECT broken;\nSELECT 3;\n", [&](const std::string& s) {
            // Recorded before the throw, so the list shows the failing statement was tried and
            // "SELECT 3" was not.
            run.push_back(s);
            if (s == "SELECT broken") throw std::runtime_error("Unknown column 'broken'");
        });
        FAIL() << "no error";
    } catch (const release::SqlScriptError& e) {
        EXPECT_STREQ(e.what(), "error executing query:SELECT broken: Unknown column 'broken'");
    }
    EXPECT_EQ(run, (std::vector<std::string>{"SELECT 1", "SELECT broken"}));
}

}  // namespace
}  // namespace schema_sqlscript_test
