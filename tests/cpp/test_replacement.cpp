/*
 * Runs replace_sint over a table of systems and compares each result with a written one, then pins
 * the exception for a pivot that cannot eliminate. The first equation acts as the pivot: it
 * removes integral v from the equations after it and is itself left out of the result.
 */
#include <stdexcept>

#include <gtest/gtest.h>

#include "field_fixtures.hpp"

namespace veldra::ff::testing {
namespace {

TEST(Replacement, EliminatesByMeansOfThePivot) {
    // An equation that held v comes back scaled by its leading coefficient: {5: 3, 7: 4} loses 5
    // and becomes {7: 1}. One that cancels fully is dropped, yet an Eq{} given as input stays.
    struct Case { IntegralId v; System system, result; };
    const Case cases[] = {
        {1, {}, {}},
        {1, {eq({{1, 1}})}, {}},
        {1, {eq({{1, 1}}), eq({{2, 4}, {3, 6}})}, {eq({{2, 4}, {3, 6}})}},
        {1, {eq({{1, 1}, {2, 1}}), eq({{1, 2}, {2, 2}})}, {}},
        {5, {eq({{5, 2}}), eq({{5, 3}})}, {}},
        {5, {eq({{5, 2}}), eq({{5, 3}, {7, 4}})}, {eq({{7, 1}})}},
        {1, {eq({{1, 1}, {2, 1}, {3, 1}}), eq({{1, 1}, {2, 1}, {4, 1}})}, {eq({{3, 1}, {4, -1}})}},
        {5, {eq({{5, 2}, {9, 3}}), eq({{3, 1}, {5, 4}})}, {eq({{3, 1}, {9, -6}})}},
        {1, {eq({{1, 1}, {2, 0}}), eq({{1, 1}, {3, 1}})}, {eq({{2, 0}, {3, 0}})}},
        {1, {eq({{2, 1}}), eq({{3, 1}})}, {eq({{3, 1}})}},
        {1, {eq({{1, 1}, {2, 1}}), eq({{1, -1}, {3, 1}}), Eq{}, eq({{1, 3}})}, {eq({{2, 1}, {3, 1}}), Eq{}, eq({{2, 1}})}},
    };
    for (const auto& c : cases) {
        const System before = c.system;
        EXPECT_EQ(replace_sint(c.v, c.system), c.result);
        EXPECT_EQ(c.system, before);
    }
}

TEST(Replacement, PivotWithoutTheIntegralFailsWhenALaterEquationHasIt) {
    const System system = {eq({{2, 1}}), eq({{3, 1}}), eq({{1, 1}})};
    try {
        replace_sint(1, system);
        FAIL() << "no exception";
    } catch (const std::out_of_range& error) {
        // The text is libstdc++'s wording for a failed std::map::at, so this line depends on the
        // standard library.
        EXPECT_STREQ(error.what(), "map::at");
    }
}

} // namespace
} // namespace veldra::ff::testing
