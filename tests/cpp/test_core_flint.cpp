// The elimination core instantiated with FlintPoly, on the worked examples of each operation.
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "poly_fixtures.hpp"

namespace veldra::sym::testing {
namespace {

// An equation goes under its lowest id, even if the coefficient there is zero, as with id 3 in the
// last equation. The empty equation has no lowest id and is dropped. Key 5 comes before key 3, and
// equations under one key keep their input order.
TEST(CoreOverFlintPoly, GroupingKeepsEveryEntry) {
    const System system = {eq({{3, {1}}, {7, {0, 1}}}), eq({{5, {2}}}), Eq{}, eq({{3, {}}, {4, {1, 1}}})};
    const Blocks blocks = {{5, {eq({{5, {2}}})}},
                           {3, {eq({{3, {1}}, {7, {0, 1}}}), eq({{3, {}}, {4, {1, 1}}})}}};
    EXPECT_EQ(ibps_to_blocks(system), blocks);
}

TEST(CoreOverFlintPoly, ReplacementEliminatesFractionFree) {
    struct Case { IntegralId v; System system, result; };
    // The first equation is the pivot and is not returned. For pivot 2*I5 + 3*I9 and row I3 +
    // 4*I5, twice the row less four times the pivot is 2*I3 - 12*I9, and dividing by 2 gives I3 -
    // 6*I9. A row without the integral passes through undivided, as 4*I2 + 6*I3 does. Entries that
    // cancel are removed, and a row left with none is dropped, but a zero entry brought in from
    // the pivot stays.
    const Case cases[] = {
        {1, {}, {}},
        {1, {eq({{1, {1}}})}, {}},
        {1, {eq({{1, {1}}}), eq({{2, {4}}, {3, {6}}})}, {eq({{2, {4}}, {3, {6}}})}},
        {1, {eq({{1, {1}}, {2, {1}}}), eq({{1, {2}}, {2, {2}}})}, {}},
        {5, {eq({{5, {2}}}), eq({{5, {3}}, {7, {4}}})}, {eq({{7, {1}}})}},
        {1, {eq({{1, {1}}, {2, {1}}, {3, {1}}}), eq({{1, {1}}, {2, {1}}, {4, {1}}})},
         {eq({{3, {-1}}, {4, {1}}})}},
        {5, {eq({{5, {2}}, {9, {3}}}), eq({{3, {1}}, {5, {4}}})}, {eq({{3, {1}}, {9, {-6}}})}},
        {1, {eq({{1, {1}}, {2, {}}}), eq({{1, {1}}, {3, {1}}})}, {eq({{2, {}}, {3, {1}}})}},
        {1, {eq({{2, {1}}}), eq({{3, {1}}})}, {eq({{3, {1}}})}},
        // x*I1 + I2 against (x+1)*I1 + x*I3: nothing to cancel.
        {1, {eq({{1, {0, 1}}, {2, {1}}}), eq({{1, {1, 1}}, {3, {0, 1}}})},
         {eq({{2, {-1, -1}}, {3, {0, 0, 1}}})}},
        // The common factor x^2 - 1 of -(x^3 - x) and (x^2 - 1)(x + 1) is divided out.
        {1, {eq({{1, {1, 1}}, {2, {0, 1}}}), eq({{1, {-1, 0, 1}}, {3, {-1, 0, 1}}})},
         {eq({{2, {0, -1}}, {3, {1, 1}}})}},
    };
    for (const auto& c : cases) {
        // The copy shows whether the elimination altered the coefficients of its input.
        const System before = c.system;
        EXPECT_EQ(replace_sint(c.v, c.system), c.result);
        EXPECT_EQ(c.system, before);
    }
}

// A pivot lacking the integral is an error only once a later row contains it; with no such row the
// replacement succeeds, as in the case of I2 and I3 above.
TEST(CoreOverFlintPoly, PivotWithoutTheIntegralFails) {
    const System system = {eq({{2, {1}}}), eq({{1, {1}}})};
    try {
        replace_sint(1, system);
        FAIL() << "no exception";
    } catch (const std::out_of_range& error) {
        EXPECT_STREQ(error.what(), "map::at");
    }
}

TEST(CoreOverFlintPoly, ForwardEliminationSweeps) {
    const Eq e1 = eq({{1, {1}}, {2, {1}}, {4, {1}}}), e2 = eq({{1, {1}}, {3, {1}}, {4, {2}}}),
             e3 = eq({{2, {1}}, {3, {1}}, {4, {3}}});
    ::testing::internal::CaptureStdout();
    // Here e2 - e1 = -I2 + I3 + I4 moves to key 2 behind e3, which stays the pivot there. Adding
    // e3 gives 2*I3 + 4*I4, stored as I3 + 2*I4 under the new key 3. The printed total remains 2,
    // the number of blocks at the start.
    const Rows rows = gauss_fwd_elim(Blocks{{2, {e3}}, {1, {e1, e2}}}, true);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "\rBlocks left: 1 / 2    \rBlocks left: 1 / 2    \rBlocks left: 0 / 2    \n");
    EXPECT_EQ(rows, (Rows{{3, eq({{3, {1}}, {4, {2}}})}, {2, e3}, {1, e1}}));
}

TEST(CoreOverFlintPoly, BackSubstitutionUsesFinalForms) {
    struct Case { Rows rows, result; };
    // The reduced form of a row matters to those after it. Taking I7 + I9 from I3 + I5 + I7 leaves
    // I3 + I5 - I9, and the reduced I5 - I9 then leaves I3; the original I5 + I7 would have left
    // I3 - I7 - I9.
    const Case cases[] = {
        {{{7, eq({{7, {1}}, {9, {1}}})}, {5, eq({{5, {1}}, {7, {1}}})},
          {3, eq({{3, {1}}, {5, {1}}, {7, {1}}})}},
         {{7, eq({{7, {1}}, {9, {1}}})}, {5, eq({{5, {1}}, {9, {-1}}})}, {3, eq({{3, {1}}})}}},
        {{{5, eq({{5, {1}}})}, {3, eq({{5, {2}}})}}, {{5, eq({{5, {1}}})}, {3, eq({{5, {2}}})}}},
    };
    for (const auto& c : cases) EXPECT_EQ(gauss_bwd_elim(c.rows, false), c.result);
}

TEST(CoreOverFlintPoly, SolveRunsTheThreeStages) {
    struct Case { System system; Rows rows; std::string output; };
    // In the first system back substitution turns I2 + I3 + 3*I4 into I2 + I4 by the row of I3,
    // and that result reduces I1 + I2 + I4 to I1. In the second no two equations share a lowest
    // id, so the forward pass reports no blocks left at once.
    const Case cases[] = {
        {{eq({{1, {1}}, {2, {1}}, {4, {1}}}), eq({{1, {1}}, {3, {1}}, {4, {2}}}),
          eq({{2, {1}}, {3, {1}}, {4, {3}}})},
         {{3, eq({{3, {1}}, {4, {2}}})}, {2, eq({{2, {1}}, {4, {1}}})}, {1, eq({{1, {1}}})}},
         "Performing forward elimination on 2 blocks...\n"
         "\rBlocks left: 1 / 2    \rBlocks left: 1 / 2    \rBlocks left: 0 / 2    \n"
         "\nPerforming back substitution on 3 rows...\n"
         "\rRows solved: 1 / 3    \rRows solved: 2 / 3    \rRows solved: 3 / 3    "},
        {{eq({{7, {1}}, {9, {1}}}), eq({{5, {1}}, {7, {1}}}), eq({{3, {1}}, {5, {1}}, {7, {1}}})},
         {{7, eq({{7, {1}}, {9, {1}}})}, {5, eq({{5, {1}}, {9, {-1}}})}, {3, eq({{3, {1}}})}},
         "Performing forward elimination on 3 blocks...\n\rBlocks left: 0 / 3    \n"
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
} // namespace veldra::sym::testing
