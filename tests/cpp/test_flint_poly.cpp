/*
 * Checks the wrapper around FLINT's integer polynomials, from construction and conversion through
 * copying, moving and arithmetic to the normalisation of rows. Expected values are built from
 * coefficient lists in ascending powers, while the text form prints the highest power first.
 * Several tests write through the raw handle that get() returns, which reveals whether two objects
 * share storage. The rest compare whole values, so they rely on equality and on trailing zero
 * coefficients being stripped.
 */
#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "poly_fixtures.hpp"

namespace veldra::sym::testing {
namespace {

// Both limits exceed the 62-bit range that FLINT stores inline, so they also exercise its
// multi-limb integers.
constexpr std::int64_t int64_max = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t int64_min = std::numeric_limits<std::int64_t>::min();

using Coeffs64 = std::vector<CoeffValue>;

TEST(FlintPoly, ConstructionGivesTextAndCoefficients) {
    struct Case { FlintPoly value; std::string text; Coeffs64 coeffs; };
    // The zero polynomial has an empty coefficient list, however many zeros it was built from.
    // Zeros below the leading term are kept, so 3*x^2 gives 0, 0, 3.
    const Case cases[] = {
        {FlintPoly(), "0", {}},
        {FlintPoly(0), "0", {}},
        {FlintPoly(-5), "-5", {-5}},
        {FlintPoly(std::numeric_limits<std::int32_t>::min()), "-2147483648", {-2147483648}},
        {poly({}), "0", {}},
        {poly({0, 0}), "0", {}},
        {poly({1, 2, 0}), "2*x+1", {1, 2}},
        {poly({0, 0, 3}), "3*x^2", {0, 0, 3}},
        {poly({-1, 0, 1}), "x^2-1", {-1, 0, 1}},
        {poly({3, -1, -2}), "-2*x^2-x+3", {3, -1, -2}},
        {poly({int64_max, int64_min}), "-9223372036854775808*x+9223372036854775807",
         {int64_max, int64_min}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(to_string(c.value), c.text);
        EXPECT_EQ(get_coeffs(c.value), c.coeffs) << c.text;
    }
}

TEST(FlintPoly, CoefficientsBeyond64BitsComeAsBase16Text) {
    struct Case { FlintPoly value; std::string text; Coeffs64 coeffs; };
    // The form is chosen for each coefficient, so one list can mix integers and text. Negating
    // -2^63 gives 2^63, one more than a signed 64-bit integer holds, hence the hexadecimal text. A
    // negative value has its sign before the digits of its magnitude.
    const Case cases[] = {
        {-poly({int64_min}), "9223372036854775808", {std::string("8000000000000000")}},
        {poly({int64_max}) * poly({int64_max}), "85070591730234615847396907784232501249",
         {std::string("3fffffffffffffff0000000000000001")}},
        {poly({1, int64_min}) * poly({0, int64_max}),
         "-85070591730234615856620279821087277056*x^2+9223372036854775807*x",
         {0, int64_max, std::string("-3fffffffffffffff8000000000000000")}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(to_string(c.value), c.text);
        EXPECT_EQ(get_coeffs(c.value), c.coeffs) << c.text;
    }
}

TEST(FlintPoly, CopiesAreIndependent) {
    const FlintPoly source = poly({1, 1});
    FlintPoly copy(source);
    // Were the copy shallow, this write would also change the source.
    fmpz_poly_set_si(copy.get(), 7);
    EXPECT_EQ(source, poly({1, 1}));

    FlintPoly assigned;
    assigned = source;
    EXPECT_EQ(assigned, source);
    fmpz_poly_set_si(assigned.get(), 9);
    EXPECT_EQ(source, poly({1, 1}));
    EXPECT_EQ(assigned, FlintPoly(9));
}

TEST(FlintPoly, SelfAssignmentKeepsTheValue) {
    FlintPoly value = poly({4, 0, 2});
    const FlintPoly& same = value;
    // Both sides are the same object, so an assignment that cleared its target before reading the
    // source would lose the value.
    value = same;
    EXPECT_EQ(value, poly({4, 0, 2}));
}

TEST(FlintPoly, MovesLeaveTheZeroPolynomial) {
    FlintPoly source = poly({2, 3});
    FlintPoly constructed(std::move(source));
    EXPECT_EQ(constructed, poly({2, 3}));
    EXPECT_TRUE(is_zero(source));

    // The target holds 5 beforehand, so a move assignment that merely swapped would leave 5 in the
    // source and fail the zero check below. The standard asks only for a valid state after a move;
    // this type promises zero.
    FlintPoly assigned = poly({5});
    assigned = std::move(constructed);
    EXPECT_EQ(assigned, poly({2, 3}));
    EXPECT_TRUE(is_zero(constructed));
}

TEST(FlintPoly, ArithmeticLeavesOperandsUnchanged) {
    struct Case { FlintPoly a, b, product, difference, negation; };
    const Case cases[] = {
        {poly({-1, 1}), poly({1, 1}), poly({-1, 0, 1}), FlintPoly(-2), poly({1, -1})},
        {FlintPoly(), poly({0, 3}), FlintPoly(), poly({0, -3}), FlintPoly()},
        {FlintPoly(6), FlintPoly(6), FlintPoly(36), FlintPoly(), FlintPoly(-6)},
        {poly({int64_max}), FlintPoly(1), poly({int64_max}), poly({int64_max - 1}), poly({-int64_max})},
    };
    for (const auto& c : cases) {
        // The operators work on these copies, so the case still holds the original values for the
        // last two checks.
        const FlintPoly a = c.a, b = c.b;
        EXPECT_EQ(a * b, c.product) << to_string(a) << " * " << to_string(b);
        EXPECT_EQ(a - b, c.difference) << to_string(a) << " - " << to_string(b);
        EXPECT_EQ(-a, c.negation) << "-(" << to_string(a) << ")";
        EXPECT_EQ(a, c.a);
        EXPECT_EQ(b, c.b);
    }
}

TEST(FlintPoly, ZeroTest) {
    EXPECT_TRUE(is_zero(FlintPoly()));
    EXPECT_TRUE(is_zero(-FlintPoly()));
    EXPECT_TRUE(is_zero(poly({0, 0, 0})));
    EXPECT_TRUE(is_zero(poly({1, 2}) - poly({1, 2})));
    EXPECT_FALSE(is_zero(FlintPoly(1)));
    // The constant term is zero here, so looking at that alone would give the wrong answer.
    EXPECT_FALSE(is_zero(poly({0, 0, 1})));
}

TEST(FlintPoly, NormalizeRowDividesByTheGcdOfAllCoefficients) {
    struct Case { Eq row, normalised; };
    // The gcd is taken as positive, so signs stay: -2 and -4 become -1 and -2. Zeros do not affect
    // it. For 6*x^2 - 6 and 4*x^2 - 4*x it is 2*x - 2, leaving 3*x + 3 and 2*x. A row of one entry
    // becomes 1 even if that entry is zero, whereas longer rows of zeros are unchanged.
    const Case cases[] = {
        {eq({{1, {-1, 0, 1}}, {2, {1, 1}}}), eq({{1, {-1, 1}}, {2, {1}}})},
        {eq({{1, {-2}}, {2, {-4}}}), eq({{1, {-1}}, {2, {-2}}})},
        {eq({{1, {0, 6}}, {2, {4}}}), eq({{1, {0, 3}}, {2, {2}}})},
        {eq({{2, {}}, {3, {0, 1}}}), eq({{2, {}}, {3, {1}}})},
        {eq({{7, {3, 5}}}), eq({{7, {1}}})},
        {eq({{7, {}}}), eq({{7, {1}}})},
        {eq({{1, {}}, {2, {}}}), eq({{1, {}}, {2, {}}})},
        {eq({{1, {}}, {2, {}}, {3, {}}}), eq({{1, {}}, {2, {}}, {3, {}}})},
        {eq({{-3, {-6, 0, 6}}, {0, {}}, {4, {0, -4, 4}}}), eq({{-3, {3, 3}}, {0, {}}, {4, {0, 2}}})},
        {eq({{1, {2, 3}}, {2, {5}}}), eq({{1, {2, 3}}, {2, {5}}})},
        {eq({{1, {-2, 0, -2}}, {2, {0, 0, 0, -4}}}), eq({{1, {-1, 0, -1}}, {2, {0, 0, 0, -2}}})},
    };
    for (const auto& c : cases) {
        // Normalising works in place and the cases are const, so each row is copied first.
        Eq row = c.row;
        normalize_row(row);
        EXPECT_EQ(row, c.normalised);
    }
}

} // namespace
} // namespace veldra::sym::testing
