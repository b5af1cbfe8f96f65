// docs/orders.md against the order state machine and the code that moves orders: its states and
// sequences are the machine's own, every move it lists is one the machine makes, and every
// place in the code that builds a machine is listed (so a new move cannot go undocumented).
// docs/gateway.md's worked signature example against the signing the notifications check.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/domain/orderdomain/fsm.h"
#include "app/domain/orderdomain/notify/sign.h"
#include "tests/support/env.h"
#include "tests/support/process.h"

namespace orderflow_orders_doc_test {
namespace {

namespace fs = std::filesystem;
using Row = std::vector<std::string>;

// Written out by hand, not read from the machine, so a state added to the machine has to be added
// here as well. The tests compare both tables of the doc with these nine.
const std::vector<std::string> kStates{
    std::string(orderdomain::ORDER_WAIT_PAYMENT), std::string(orderdomain::ORDER_WAIT_SHIP),
    std::string(orderdomain::ORDER_WAIT_RECEIPT), std::string(orderdomain::ORDER_WAIT_RATE),
    std::string(orderdomain::ORDER_COMPLETED),    std::string(orderdomain::ORDER_AFTER_SALE),
    std::string(orderdomain::ORDER_REFUNDING),    std::string(orderdomain::ORDER_REFUNDED),
    std::string(orderdomain::ORDER_CLOSED)};

// Only spaces are cut; tabs stay. A cell of nothing but spaces comes back empty, which must be
// tested before substr because b would then be npos.
std::string Trim(const std::string& s) {
    size_t b = s.find_first_not_of(' '), e = s.find_last_not_of(' ');
    return b == std::string::npos ? "" : s.substr(b, e - b + 1);
}

// The body rows of the first table after the heading, cells trimmed.
std::vector<Row> Table(const std::string& doc, const std::string& heading) {
    std::vector<Row> rows;
    // The heading has to fill its whole line: a longer heading that begins the same way does not
    // match, nor does one on the very first line of the doc. A missing heading gives no rows, so
    // callers check the row count.
    size_t at = doc.find("\n## " + heading + "\n");
    if (at == std::string::npos) return rows;
    // Starting one past the newline makes the first getline read the heading itself; otherwise the
    // loop would meet it and stop at once.
    std::istringstream in(doc.substr(at + 1));
    std::string line;
    std::getline(in, line);  // the heading
    bool inTable = false;
    size_t seen = 0;
    while (std::getline(in, line)) {
        // The next heading of the same level ends the search, so a section without a table gives
        // no rows instead of those of the section after it. A "### " heading does not match and is
        // passed over.
        if (line.rfind("## ", 0) == 0) break;
        if (line.rfind("|", 0) != 0) {
            if (inTable) break;
            continue;
        }
        inTable = true;
        if (++seen <= 2) continue;  // header and rule
        Row cells;
        std::string cell;
        // Dropping the leading bar avoids an empty first cell. "| a | b |" gives two cells, since
        // getline finds nothing after the closing bar.
        std::istringstream parts(line.substr(1));
        while (std::getline(parts, cell, '|')) cells.push_back(Trim(cell));
        rows.push_back(cells);
    }
    return rows;
}

// The names in backquotes of a cell.
std::vector<std::string> Quoted(const std::string& cell) {
    std::vector<std::string> out;
    for (size_t a = cell.find('`'); a != std::string::npos; a = cell.find('`', a + 1)) {
        size_t b = cell.find('`', a + 1);
        if (b == std::string::npos) break;
        out.push_back(cell.substr(a + 1, b - a - 1));
        // Moving on to the closing backquote keeps it from being taken as the next opening one:
        // "`a` or `b`" gives a and b, not " or ". A backquote without a partner ends the scan.
        a = b;
    }
    return out;
}

// A state's sequence as the machine walks it: the state, then every step until the last.
std::vector<std::string> Sequence(const std::string& state) {
    model::Context ctx = model::Context::Background();
    auto fsm = orderdomain::NewFsm(ctx, "doc", state, state);
    std::vector<std::string> out{state};
    // The bound turns a machine that goes round in circles into a failure; sixteen steps are more
    // than nine states can need.
    for (int i = 0; i < 16; ++i) {
        try {
            out.push_back(fsm->Next());
        } catch (const std::runtime_error& e) {
            // The machine tells its end by throwing. Another message fails the test here, but the
            // steps gathered so far are still returned.
            EXPECT_STREQ(e.what(), orderdomain::kLastState);
            return out;
        }
    }
    ADD_FAILURE() << state << ": no last state";
    return out;
}

class OrdersDoc : public ::testing::Test {
protected:
    std::string doc_ = testsupport::Slurp(fs::path(testsupport::SourceDir()) / "docs" / "orders.md");
};

TEST_F(OrdersDoc, StatesAndSequencesAreTheMachines) {
    std::vector<std::string> listed;
    for (const auto& row : Table(doc_, "Order states")) {
        ASSERT_EQ(Quoted(row.at(0)).size(), 1u) << row.at(0);
        listed.push_back(Quoted(row[0])[0]);
        EXPECT_TRUE(orderdomain::IsState(listed.back())) << listed.back();
    }
    // The sets catch missing and unknown states, the size below catches repeats: a state listed
    // twice leaves the sets equal but makes ten rows against nine.
    EXPECT_EQ(std::set<std::string>(listed.begin(), listed.end()),
              std::set<std::string>(kStates.begin(), kStates.end()));
    EXPECT_EQ(listed.size(), kStates.size());

    auto sequences = Table(doc_, "The machine's sequences");
    ASSERT_EQ(sequences.size(), kStates.size());
    for (const auto& row : sequences) {
        ASSERT_EQ(Quoted(row.at(0)).size(), 1u) << row.at(0);
        // Compared as vectors, so the order counts. The second cell has to begin with the row's
        // own state, because Sequence puts it first.
        EXPECT_EQ(Quoted(row.at(1)), Sequence(Quoted(row[0])[0])) << row[0];
    }
}

TEST_F(OrdersDoc, EveryMoveIsOneTheMachineMakesAndEveryCallerIsListed) {
    auto moves = Table(doc_, "Every move of an order");
    // Without this floor a renamed heading would give an empty table, and the loop below would
    // check nothing.
    ASSERT_GE(moves.size(), 8u);
    std::set<std::string> callers;  // files named by "step" and "set" moves
    for (const auto& row : moves) {
        ASSERT_EQ(row.size(), 6u) << row.at(0);
        const std::string how = row[2];
        const auto to = Quoted(row[1]), code = Quoted(row[5]);
        ASSERT_EQ(to.size(), 1u) << row[1];
        ASSERT_EQ(code.size(), 1u) << row[5];
        EXPECT_TRUE(orderdomain::IsState(to[0])) << to[0];
        EXPECT_TRUE(fs::exists(fs::path(testsupport::SourceDir()) / code[0])) << code[0];
        const std::string source = testsupport::Slurp(fs::path(testsupport::SourceDir()) / code[0]);
        // An insert has no state to come from and needs no machine, so its file is not counted
        // among the callers.
        if (how == "insert") {
            EXPECT_EQ(row[0], "(none)");
            continue;
        }
        const auto from = Quoted(row[0]);
        ASSERT_EQ(from.size(), 1u) << row[0];
        EXPECT_TRUE(orderdomain::IsState(from[0])) << from[0];
        if (how == "step") {
            auto seq = Sequence(from[0]);
            ASSERT_GE(seq.size(), 2u) << from[0];
            // seq[0] is the state itself, so seq[1] is its one step. A last state has a sequence
            // of length one and is stopped by the assertion above.
            EXPECT_EQ(seq[1], to[0]) << from[0] << " steps to " << seq[1];
            EXPECT_NE(source.find("NewNextFsm("), std::string::npos) << code[0];
            callers.insert(code[0]);
        } else if (how == "set") {
            EXPECT_NE(source.find("NewFsm("), std::string::npos) << code[0];
            callers.insert(code[0]);
        } else {
            // A direct move bypasses the machine. Its file is not added to the callers, so if it
            // does build a machine it also needs a "step" or "set" row.
            EXPECT_EQ(how, "direct") << row[0] << " -> " << row[1];
        }
    }

    // Every file that builds a machine is listed with its moves.
    std::set<std::string> builders;
    for (const char* dir : {"app", "boot", "internal"}) {
        for (const auto& e : fs::recursive_directory_iterator(fs::path(testsupport::SourceDir()) / dir)) {
            if (!e.is_regular_file() || e.path().extension() != ".cpp") continue;
            std::string rel = fs::relative(e.path(), testsupport::SourceDir()).string();
            if (rel == "app/domain/orderdomain/fsm.cpp") continue;
            std::string text = testsupport::Slurp(e.path());
            // Both names are searched for because "NewNextFsm(" does not contain "NewFsm(".
            if (text.find("NewFsm(") != std::string::npos || text.find("NewNextFsm(") != std::string::npos)
                builders.insert(rel);
        }
    }
    // Equality works both ways: a builder without a row fails, and so does a row whose file no
    // longer builds a machine. Paths in the doc must be relative to the source root, as rel is.
    EXPECT_EQ(builders, callers);
}

TEST(GatewayDoc, TheWorkedSignatureIsTheOneTheNotificationsCheck) {
    const std::string doc = testsupport::Slurp(fs::path(testsupport::SourceDir()) / "docs" / "gateway.md");
    size_t at = doc.find("Worked example:");
    ASSERT_NE(at, std::string::npos);
    // The fences must be bare lines of three backquotes. Searching from open + 1 steps past the
    // opening fence, which would otherwise be found again.
    size_t open = doc.find("\n```\n", at), close = doc.find("\n```\n", open + 1);
    ASSERT_NE(close, std::string::npos);
    const auto given = Quoted(doc.substr(at, open - at));  // "app_secret", the secret, the time
    const auto signs = Quoted(doc.substr(close + 5, doc.find("In a shell:", close) - close - 5));
    ASSERT_EQ(given.size(), 3u);
    ASSERT_EQ(signs.size(), 1u);
    // A fence with its two newlines is five characters, so the body holds neither the newline
    // before it nor the one after. One extra byte would change the signature.
    const std::string body = doc.substr(open + 5, close - open - 5);
    EXPECT_EQ(notify::Sign(given[1], given[2], body), signs[0]);
    EXPECT_TRUE(notify::Verify(given[1], given[2], signs[0], body, std::stoll(given[2])));
}

}  // namespace
}  // namespace orderflow_orders_doc_test
