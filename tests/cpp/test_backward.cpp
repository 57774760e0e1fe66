/*
 * Runs gauss_bwd_elim over the prime field on small worked systems, comparing rows and progress
 * text in one test and, in the other, expecting a failure when an earlier row lacks the id it is
 * listed under.
 */
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "field_fixtures.hpp"

namespace veldra::ff::testing {
namespace {

TEST(Backward, ReducesEachRowByTheFinalFormsBeforeIt) {
    struct Case { Rows rows, result; std::string output; };
    // A row from which nothing is subtracted is not rescaled, so the lone row keeps its leading 3.
    // In the last case I3 + I5 + I8 less I3 + 2*I5 is -I5 + I8, which scales to I5 - I8, with -1
    // held as 1000002.
    const Case cases[] = {
        {{}, {}, ""},
        {{{4, eq({{4, 3}, {6, 2}})}}, {{4, eq({{4, 3}, {6, 2}})}}, "\rRows solved: 1 / 1    "},
        {{{7, eq({{7, 1}, {9, 1}})}, {5, eq({{5, 1}, {7, 1}})}, {3, eq({{3, 1}, {5, 1}, {7, 1}})}},
         {{7, eq({{7, 1}, {9, 1}})}, {5, eq({{5, 1}, {9, -1}})}, {3, eq({{3, 1}})}},
         "\rRows solved: 1 / 3    \rRows solved: 2 / 3    \rRows solved: 3 / 3    "},
        // A step that would cancel the row is not taken.
        {{{5, eq({{5, 1}})}, {3, eq({{5, 2}})}}, {{5, eq({{5, 1}})}, {3, eq({{5, 2}})}},
         "\rRows solved: 1 / 2    \rRows solved: 2 / 2    "},
        // Rows out of order are applied in list order all the same.
        {{{3, eq({{3, 1}, {5, 2}})}, {5, eq({{3, 1}, {5, 1}, {8, 1}})}},
         {{3, eq({{3, 1}, {5, 2}})}, {5, eq({{5, 1}, {8, 1000002}})}},
         "\rRows solved: 1 / 2    \rRows solved: 2 / 2    "},
    };
    for (const auto& c : cases) {
        ::testing::internal::CaptureStdout();
        const Rows result = gauss_bwd_elim(c.rows, true);
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), c.output);
        EXPECT_EQ(result, c.result);
    }
}

TEST(Backward, EarlierRowWithoutItsPivotFails) {
    // The second row contains id 7, so the coefficient of 7 is needed from the first row, which
    // holds id 8 alone.
    const Rows rows = {{7, eq({{8, 1}})}, {5, eq({{5, 1}, {7, 1}})}};
    EXPECT_THROW(gauss_bwd_elim(rows, false), std::out_of_range);
}

} // namespace
} // namespace veldra::ff::testing
