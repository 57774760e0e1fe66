/*
 * Checks the arithmetic of the field modulo 1000003, whose elements are held as residues from 0 to
 * 1000002, and the row scaling built on its inverse.
 */
#include <gtest/gtest.h>

#include "field_fixtures.hpp"

namespace veldra::ff::testing {
namespace {

TEST(FieldElem, FromIntGivesTheResidue) {
    struct Case { std::int32_t input, residue; };
    // The C++ remainder takes the sign of the dividend, so negative input needs a shift:
    // -2147483648 leaves -477207, and adding 1000003 gives 522796.
    const Case cases[] = {{-1, 1000002}, {-5, 999998}, {1000003, 0}, {-1000003, 0}, {2000006, 0},
                          {2147483647, 477206}, {-2147483648, 522796}, {0, 0}, {7, 7}};
    for (const auto& c : cases) EXPECT_EQ(from_int(c.input).value, c.residue) << c.input;
}

TEST(FieldElem, InverseHasFixedValues) {
    struct Case { std::int32_t value, inverse; };
    // For example 2 * 500002 = 1000004, which is 1 modulo the prime. Zero has no inverse and gives
    // 0 instead of an error.
    const Case cases[] = {{1, 1}, {2, 500002}, {3, 666669}, {1000002, 1000002}, {0, 0}};
    for (const auto& c : cases) EXPECT_EQ(inverse(FieldElem{c.value}).value, c.inverse) << c.value;
}

TEST(FieldElem, InverseTimesValueIsOne) {
    for (std::int32_t v = 1; v < prime; v += 997) EXPECT_EQ((inverse(FieldElem{v}) * FieldElem{v}).value, 1) << v;
}

TEST(FieldElem, ArithmeticStaysInRange) {
    const FieldElem top{prime - 1};
    // The product is about 10^12, past 32 bits before reduction.
    EXPECT_EQ((top * top).value, 1);
    EXPECT_EQ((FieldElem{0} - FieldElem{1}).value, prime - 1);
    EXPECT_EQ((FieldElem{5} - FieldElem{3}).value, 2);
    // Negating zero must give 0 and not the prime itself, which would be a second form of zero.
    EXPECT_EQ((-FieldElem{0}).value, 0);
    EXPECT_EQ((-(FieldElem{1} * FieldElem{1})).value, 1000002);
    EXPECT_TRUE(is_zero(FieldElem{}));
}

TEST(FieldElem, NormalizeRowScalesTheFirstCoefficientToOne) {
    struct Case { Eq row, normalised; };
    // Since 999991 is -12, halving it gives -6, or 999997. A leading zero has "inverse" 0, so the
    // whole row becomes zero.
    const Case cases[] = {
        {eq({{3, 2}, {9, 999991}}), eq({{3, 1}, {9, 999997}})},
        {eq({{4, 5}}), eq({{4, 1}})},
        {eq({{3, 0}, {7, 5}}), eq({{3, 0}, {7, 0}})},
        {eq({{3, 1000002}, {4, 1}}), eq({{3, 1}, {4, 1000002}})},
    };
    for (auto c : cases) {
        normalize_row(c.row);
        EXPECT_EQ(c.row, c.normalised);
    }
}

} // namespace
} // namespace veldra::ff::testing
