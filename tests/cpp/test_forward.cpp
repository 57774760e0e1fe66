/*
 * Runs gauss_fwd_elim on small hand-made systems and compares both the rows and the progress text
 * it prints. The helper makes the verbose call under stdout capture and hands back rows and text
 * together; the table test checks both, and the quiet test takes its rows as the reference for a
 * run that must print nothing. The last test expects an exception instead of rows.
 */
#include <string>

#include <gtest/gtest.h>

#include "field_fixtures.hpp"

namespace veldra::ff::testing {
namespace {

struct Outcome {
    Rows rows;
    std::string output;
};

Outcome forward(const Blocks& blocks) {
    ::testing::internal::CaptureStdout();
    Rows rows = gauss_fwd_elim(blocks, true);
    return {rows, ::testing::internal::GetCapturedStdout()};
}

TEST(Forward, ReducesBlocksSweepBySweep) {
    struct Case { Blocks blocks; Rows rows; std::string output; };
    // e2 - e1 is {2: -1, 3: 1, 4: 1}, which meets e3 under id 2; adding e3 gives {3: 2, 4: 4},
    // scaled to the expected row {3: 1, 4: 2}.
    const Eq e1 = eq({{1, 1}, {2, 1}, {4, 1}}), e2 = eq({{1, 1}, {3, 1}, {4, 2}}), e3 = eq({{2, 1}, {3, 1}, {4, 3}});
    const Case cases[] = {
        {{}, {}, "\rBlocks left: 0 / 0    \n"},
        {{{3, {}}, {1, {}}}, {}, "\rBlocks left: 0 / 2    \n"},
        // Single blocks come back unchanged, largest pivot first whatever the given order.
        {{{1, {eq({{1, 3}, {2, 5}})}}, {4, {eq({{4, 2}})}}},
         {{4, eq({{4, 2}})}, {1, eq({{1, 3}, {2, 5}})}},
         "\rBlocks left: 0 / 2    \n"},
        {{{1, {eq({{1, 2}, {2, 4}}), eq({{1, 1}, {2, 2}})}}}, {{1, eq({{1, 2}, {2, 4}})}},
         "\rBlocks left: 1 / 1    \rBlocks left: 0 / 1    \n"},
        {{{2, {e3}}, {1, {e1, e2}}},
         {{3, eq({{3, 1}, {4, 2}})}, {2, e3}, {1, e1}},
         "\rBlocks left: 1 / 2    \rBlocks left: 1 / 2    \rBlocks left: 0 / 2    \n"},
        // The last sweep's single blocks with the same smallest id merge; only the first gives a row.
        {{{9, {eq({{2, 1}, {5, 1}})}}, {8, {eq({{2, 1}, {6, 1}})}}},
         {{2, eq({{2, 1}, {5, 1}})}},
         "\rBlocks left: 0 / 2    \n"},
    };
    for (const auto& c : cases) {
        const Outcome outcome = forward(c.blocks);
        EXPECT_EQ(outcome.rows, c.rows);
        EXPECT_EQ(outcome.output, c.output);
    }
}

TEST(Forward, QuietRunGivesTheSameRows) {
    const Blocks blocks = ibps_to_blocks(System{eq({{1, 1}, {2, 1}, {4, 1}}), eq({{1, 1}, {3, 1}, {4, 2}}),
                                                eq({{2, 1}, {3, 1}, {4, 3}}), eq({{2, 7}, {4, 1}})});
    ::testing::internal::CaptureStdout();
    const Rows quiet = gauss_fwd_elim(blocks, false);
    // The text must be fetched before forward is called, because googletest allows one stdout
    // capture at a time.
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(quiet, forward(blocks).rows);
}

TEST(Forward, BlockWhosePivotLacksTheKeyFails) {
    // Id 7 is in the second equation but not in the first.
    const Blocks blocks = {{7, {eq({{1, 1}}), eq({{7, 2}})}}};
    EXPECT_THROW(gauss_fwd_elim(blocks, false), std::out_of_range);
}

} // namespace
} // namespace veldra::ff::testing
