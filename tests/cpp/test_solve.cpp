/*
 * Checks the rows solve_ibps returns together with the two ways it tells of its progress: lines on
 * stdout and calls to a report. Captured output is compared character by character, and the
 * report's calls are recorded as strings and compared in order. Rows must be the same whichever of
 * the two is switched on.
 */
#include <cstddef>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "field_fixtures.hpp"

namespace veldra::ff::testing {
namespace {

TEST(Solve, RunsTheThreeStagesWithAnnouncements) {
    struct Case { System system; Rows rows; std::string output; };
    // Blocks group equations by their lowest id, and empty equations do not count: lowest ids 1, 1
    // and 2 make 2 blocks. In that last system, the first equation minus the second gives {2: 1,
    // 3: -1, 4: -1}; taking this from the third leaves {3: 2, 4: 4}, which is row {3: 1, 4: 2}.
    // Putting it back gives {2: 1, 4: 1} and then {1: 1}.
    const Case cases[] = {
        {{}, {},
         "Performing forward elimination on 0 blocks...\n\rBlocks left: 0 / 0    \n"
         "\nPerforming back substitution on 0 rows...\n"},
        {{eq({{7, 1}, {9, 1}}), eq({{5, 1}, {7, 1}}), eq({{3, 1}, {5, 1}, {7, 1}}), Eq{}},
         {{7, eq({{7, 1}, {9, 1}})}, {5, eq({{5, 1}, {9, -1}})}, {3, eq({{3, 1}})}},
         "Performing forward elimination on 3 blocks...\n\rBlocks left: 0 / 3    \n"
         "\nPerforming back substitution on 3 rows...\n"
         "\rRows solved: 1 / 3    \rRows solved: 2 / 3    \rRows solved: 3 / 3    "},
        {{eq({{1, 1}, {2, 1}, {4, 1}}), eq({{1, 1}, {3, 1}, {4, 2}}), eq({{2, 1}, {3, 1}, {4, 3}})},
         {{3, eq({{3, 1}, {4, 2}})}, {2, eq({{2, 1}, {4, 1}})}, {1, eq({{1, 1}})}},
         "Performing forward elimination on 2 blocks...\n"
         "\rBlocks left: 1 / 2    \rBlocks left: 1 / 2    \rBlocks left: 0 / 2    \n"
         "\nPerforming back substitution on 3 rows...\n"
         "\rRows solved: 1 / 3    \rRows solved: 2 / 3    \rRows solved: 3 / 3    "},
    };
    for (const auto& c : cases) {
        ::testing::internal::CaptureStdout();
        const Rows rows = solve_ibps(c.system, true);
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), c.output);
        EXPECT_EQ(rows, c.rows);
        EXPECT_EQ(solve_ibps(c.system, false), c.rows);
    }
}

// A report that writes down its calls as "phase done/total".
struct Recorded {
    // The vector belongs to the caller and must outlive the calls. Being a pointer, it lets the
    // const call operator append, and copies of the report write to the same list.
    std::vector<std::string>* calls;
    void operator()(const char* phase, std::size_t done, std::size_t total) const {
        calls->push_back(std::string(phase) + " " + std::to_string(done) + "/" + std::to_string(total));
    }
};

// "phase 0/n", "phase 1/n", ..., "phase n/n".
std::vector<std::string> counting(const std::string& phase, std::size_t n) {
    std::vector<std::string> calls;
    // The bound is inclusive, so n = 0 still gives one entry, "phase 0/0". An empty system is thus
    // expected to report both passes.
    for (std::size_t done = 0; done <= n; ++done)
        calls.push_back(phase + " " + std::to_string(done) + "/" + std::to_string(n));
    return calls;
}

TEST(Solve, ReportsEachRowOfEachPassOnceAndKeepsItsResults) {
    // system, rows entering forward elimination after the first sweep, rows
    struct Case { System system; std::size_t forward, rows; };
    // In the last case the first two equations leave {2: 1, 3: -1}, which equals the third. Three
    // rows enter forward elimination, but only two remain for back substitution.
    const Case cases[] = {
        {{}, 0, 0},
        {{eq({{7, 1}, {9, 1}}), eq({{5, 1}, {7, 1}}), eq({{3, 1}, {5, 1}, {7, 1}}), Eq{}}, 3, 3},
        {{eq({{1, 1}, {2, 1}, {4, 1}}), eq({{1, 1}, {3, 1}, {4, 2}}), eq({{2, 1}, {3, 1}, {4, 3}})}, 3, 3},
        // A row that cancels after the first sweep is settled too.
        {{eq({{1, 1}, {2, 1}}), eq({{1, 1}, {3, 1}}), eq({{2, 1}, {3, -1}})}, 3, 2},
    };
    for (const auto& c : cases) {
        std::vector<std::string> calls;
        ::testing::internal::CaptureStdout();
        const Rows rows = solve_ibps(c.system, false, Recorded{&calls});
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
        EXPECT_EQ(rows, solve_ibps(c.system, false));
        EXPECT_EQ(rows.size(), c.rows);
        // Comparing whole lists demands that forward elimination ends before back substitution
        // starts, and that each count rises by one without gaps or repeats.
        std::vector<std::string> expected = counting("forward elimination", c.forward);
        for (const auto& call : counting("back substitution", c.rows)) expected.push_back(call);
        EXPECT_EQ(calls, expected);
    }
}

TEST(Solve, ProgressLinesStayTheSameWithAReport) {
    const System system = {eq({{1, 1}, {2, 1}, {4, 1}}), eq({{1, 1}, {3, 1}, {4, 2}}), eq({{2, 1}, {3, 1}, {4, 3}})};
    ::testing::internal::CaptureStdout();
    // The run without a report supplies both the rows and the text that the second run has to
    // match.
    const Rows plain = solve_ibps(system, true);
    const std::string output = ::testing::internal::GetCapturedStdout();
    std::vector<std::string> calls;
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(solve_ibps(system, true, Recorded{&calls}), plain);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), output);
    // The sweeps report nothing; back substitution reports as without progress lines.
    EXPECT_EQ(calls, counting("back substitution", 3));
}

} // namespace
} // namespace veldra::ff::testing
