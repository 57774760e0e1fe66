// Back substitution on several threads gives the rows of one thread, whatever the kind, and a
// report that throws stops it cleanly.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "random_rounds.hpp"

#include "core/elimination.hpp"
#include "field_fixtures.hpp"
#include "finite_field/field_elem.hpp"
#include "symbolic/multi_poly.hpp"

namespace veldra {
namespace {

using veldra::testing::rounds;
using veldra::testing::test_seed;

// Shared by the polynomials built below. Its three variables fix the length of the exponent array
// in random_multi.
const multi::Context dst = multi::make_context({"d", "s", "t"});

// Sets 1 to 3 terms with exponents 0 or 1. Setting a coefficient replaces the one already at those
// exponents, and a drawn 0 leaves no term there, so the result can have fewer terms than drawn or
// be zero.
multi::MultiPoly random_multi(std::mt19937_64& rng) {
    multi::MultiPoly a(dst);
    for (int k = std::uniform_int_distribution<int>(1, 3)(rng); k > 0; --k) {
        ulong exponents[3];
        for (auto& e : exponents) e = std::uniform_int_distribution<ulong>(0, 1)(rng);
        fmpz_mpoly_set_coeff_si_ui(a.get(), std::uniform_int_distribution<slong>(-9, 9)(rng), exponents, a.ctx());
    }
    return a;
}

// The range includes 0, so random_system also meets zero coefficients here.
ff::FieldElem random_field(std::mt19937_64& rng) {
    return ff::from_int(std::uniform_int_distribution<std::int32_t>(0, 20)(rng));
}

// A random sparse system: equations over ids 1..ids, a few entries each, some with the same
// smallest id, so that forward elimination leaves chains of rows that need each other.
template <class C, class Random>
EquationSystem<C> random_system(std::mt19937_64& rng, int equations, int ids, const Random& random) {
    EquationSystem<C> system;
    for (int k = 0; k < equations; ++k) {
        Equation<C> equation;
        for (int e = std::uniform_int_distribution<int>(2, 5)(rng); e > 0; --e) {
            C c = random(rng);
            // Zeros are never stored, and an id drawn twice keeps only the later coefficient, so
            // five draws may leave fewer than five entries.
            if (!is_zero(c)) equation[std::uniform_int_distribution<IntegralId>(1, ids)(rng)] = std::move(c);
        }
        // An equation whose draws were all zero is dropped, so the system may hold fewer than the
        // requested number of equations.
        if (!equation.empty()) system.push_back(std::move(equation));
    }
    return system;
}

// The generator is seeded once and runs on through the rounds, so repeating a failing round needs
// the printed seed and the rounds before it.
template <class C, class Random>
void expect_threads_give_one_threads_rows(int equations, int ids, int base_rounds, const Random& random) {
    const std::uint64_t seed = test_seed();
    std::mt19937_64 rng(seed);
    for (int round = rounds(base_rounds); round > 0; --round) {
        const EquationSystem<C> system = random_system<C>(rng, equations, ids, random);
        // One forward result feeds both the baseline and the threaded runs, so a mismatch can only
        // come from back substitution.
        const RowList<C> forward = gauss_fwd_elim(ibps_to_blocks(system), false);
        const RowList<C> one = gauss_bwd_elim(forward, false);
        for (std::size_t threads : {2u, 3u, 8u})
            ASSERT_EQ(gauss_bwd_elim(forward, false, progress::NoReport{}, threads), one)
                << threads << " threads, seed " << seed;
    }
}

TEST(ThreadedBackward, GivesTheRowsOfOneThreadOverTheField) {
    // With 60 equations over 40 ids, at most 40 can be independent, so forward elimination also
    // has redundant equations to deal with.
    expect_threads_give_one_threads_rows<ff::FieldElem>(60, 40, 40, random_field);
}

TEST(ThreadedBackward, GivesTheRowsOfOneThreadOverPolynomials) {
    expect_threads_give_one_threads_rows<multi::MultiPoly>(14, 12, 10, random_multi);
}

TEST(ThreadedBackward, EmptiesTheRowsNotKeptAndKeepsTheOthersWhole) {
    const std::uint64_t seed = test_seed();
    std::mt19937_64 rng(seed);
    for (int round = rounds(20); round > 0; --round) {
        const auto system = random_system<ff::FieldElem>(rng, 60, 40, random_field);
        const auto forward = gauss_fwd_elim(ibps_to_blocks(system), false);
        const auto one = gauss_bwd_elim(forward, false);
        std::vector<IntegralId> keep;
        for (const auto& [pivot, row] : one)
            if (rng() % 3 == 0) keep.push_back(pivot);
        // binary_search below needs ascending ids, and sorting here avoids relying on the order of
        // the rows.
        std::sort(keep.begin(), keep.end());
        for (std::size_t threads : {1u, 2u, 4u}) {
            const auto kept = gauss_bwd_elim(forward, false, progress::NoReport{}, threads, &keep);
            // A row that is not kept still holds its place and pivot with an empty right side, so
            // index k means the same row in both results.
            ASSERT_EQ(kept.size(), one.size());
            for (std::size_t k = 0; k < one.size(); ++k) {
                const bool wanted = std::binary_search(keep.begin(), keep.end(), one[k].first);
                ASSERT_EQ(kept[k].first, one[k].first);
                ASSERT_EQ(kept[k].second, wanted ? one[k].second : ff::testing::Eq{})
                    << threads << " threads, row " << k << ", seed " << seed;
            }
        }
    }
}

TEST(ThreadedBackward, ReportsTheEndAndStopsWhereTheReportThrows) {
    std::mt19937_64 rng(11);
    const auto system = random_system<ff::FieldElem>(rng, 400, 300, random_field);
    const auto forward = gauss_fwd_elim(ibps_to_blocks(system), false);
    std::size_t last = 0, calls = 0;
    // The counters are plain variables captured by reference, which relies on report calls not
    // overlapping.
    const auto rows = gauss_bwd_elim(forward, false, [&](const char*, std::size_t done, std::size_t total) {
        EXPECT_LE(done, total);
        last = done;
        ++calls;
    }, 2);
    // The last report must have counted every row as done.
    EXPECT_EQ(last, rows.size());
    EXPECT_GE(calls, 2u);
    // The first report comes before the threads start, the second while they run.
    std::size_t reports = 0;
    auto stop_at_second = [&](const char*, std::size_t, std::size_t) {
        if (++reports == 2) throw std::runtime_error("stop");
    };
    EXPECT_THROW(gauss_bwd_elim(forward, false, stop_at_second, 2), std::runtime_error);
    // Exactly two means that no thread reported again after the throw, and that the exception
    // reached the caller.
    EXPECT_EQ(reports, 2u);
}

} // namespace
} // namespace veldra
