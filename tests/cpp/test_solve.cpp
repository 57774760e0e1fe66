#include <string>

#include <gtest/gtest.h>

#include "field_fixtures.hpp"

namespace veldra::ff::testing {
namespace {

TEST(Solve, RunsTheThreeStagesWithAnnouncements) {
    struct Case { System system; Rows rows; std::string output; };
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

} // namespace
} // namespace veldra::ff::testing
