/*
 * Compares solve_by_rref with solve_ibps, first on random systems and then on small ones with
 * written rows. The generator mixes in linear combinations of existing equations so that dependent
 * rows occur often. Systems pass through to_flat on the way in and to_row_list on the way out, and
 * the order of rows counts in the comparison.
 */
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "field_fixtures.hpp"
#include "finite_field/flat_system.hpp"
#include "finite_field/sparse_rref.hpp"

namespace veldra::ff::testing {
namespace {

// Rounds scale with VELDRA_TEST_MULTIPLIER, as in the Python tests.
int rounds(int base) {
    const char* text = std::getenv("VELDRA_TEST_MULTIPLIER");
    // atof gives 0 for text that is not a number; the maximum below then still leaves one round. A
    // factor of 0.5 turns 3000 rounds into 1500.
    const double factor = text ? std::atof(text) : 1.0;
    return std::max(1, static_cast<int>(base * factor));
}

// Equations over a few ids, some of them combinations of others, with no zero coefficients.
System random_system(std::mt19937& rng) {
    std::uniform_int_distribution<int> size(0, 4), count(0, 14), span(1, 12), base(-5, 5), value(1, prime - 1);
    const int low = base(rng), ids = span(rng);
    std::uniform_int_distribution<int> id(low, low + ids - 1);
    System system;
    for (int n = count(rng); n > 0; --n) {
        Eq equation;
        // A repeated id overwrites its earlier value, so an equation may end up shorter than the
        // size drawn.
        for (int k = size(rng); k > 0; --k) equation[id(rng)] = from_int(value(rng));
        system.push_back(equation);
    }
    for (int n = count(rng) / 3; n > 0 && system.size() >= 2; --n) {
        std::uniform_int_distribution<std::size_t> pick(0, system.size() - 1);
        const Eq &a = system[pick(rng)], &b = system[pick(rng)];
        const FieldElem x = from_int(value(rng)), y = from_int(value(rng));
        Eq combined;
        for (const auto& [k, c] : a) combined[k] = c * x;
        // Subtracting the negated product adds c * y, which makes combined equal to x * a + y * b.
        // Both picks may be the same equation; if x + y is then zero, everything cancels and an
        // empty equation is inserted.
        for (const auto& [k, c] : b) combined[k] = combined[k] - (-(c * y));
        std::erase_if(combined, [](const auto& entry) { return is_zero(entry.second); });
        // a and b refer into system and may dangle after this insertion, so combined has to be
        // complete by now. The position is always before an existing equation, never at the end.
        system.insert(system.begin() + static_cast<std::ptrdiff_t>(pick(rng)), combined);
    }
    return system;
}

TEST(SolveByRref, ReturnsTheRowsOfTheSweeps) {
    const unsigned seed = std::random_device{}();
    std::mt19937 rng(seed);
    for (int round = rounds(3000); round > 0; --round) {
        const System system = random_system(rng);
        const FlatRows rows = solve_by_rref(to_flat(system));
        // The seed in the message allows a failing random system to be generated again.
        ASSERT_EQ(to_row_list(rows), solve_ibps(system, false)) << "seed " << seed;
    }
}

TEST(SolveByRref, KeepsTheFirstEquationOfAPivotThatHoldsNoOtherPivot) {
    struct Case { System system; Rows rows; };
    // Rows are not always scaled to a leading 1: {3: 5, 9: 5} stays as given. It says 3 equals
    // minus 9, so {2: 2, 3: 4, 9: 6} becomes {2: 2, 9: 2}, and this reduced row is scaled to {2:
    // 1, 9: 1}.
    const Case cases[] = {
        {{}, {}},
        {{Eq{}, eq({{4, 3}})}, {{4, eq({{4, 3}})}}},
        // 2 and 3 are pivots; the first equation of 2 holds 3, so it is the RREF row.
        {{eq({{2, 2}, {3, 4}, {9, 6}}), eq({{3, 5}, {9, 5}})},
         {{3, eq({{3, 5}, {9, 5}})}, {2, eq({{2, 1}, {9, 1}})}}},
        // A dependent equation drops out; the pivots' first equations stay as given.
        {{eq({{1, 3}, {5, 6}}), eq({{1, 6}, {5, 12}}), eq({{-7, 2}})},
         {{1, eq({{1, 3}, {5, 6}})}, {-7, eq({{-7, 2}})}}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(to_row_list(solve_by_rref(to_flat(c.system))), c.rows);
        EXPECT_EQ(solve_ibps(c.system, false), c.rows);
    }
}

} // namespace
} // namespace veldra::ff::testing
