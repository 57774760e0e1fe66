// ModPoly's canonical rows, the reconstruction of rational rows from images modulo primes, and the
// modular solve against MultiPoly's solve and against systems whose rows are known.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "random_rounds.hpp"
#include "split_fixtures.hpp"

#include "core/elimination.hpp"
#include "modular/solve_modular.hpp"

namespace veldra::multi {
inline void PrintTo(const MultiPoly& a, std::ostream* out) { *out << to_string(a); }
} // namespace veldra::multi

namespace veldra::modular {
namespace {

using multi::Context;
using Eq = Equation<MultiPoly>;

const Context dst = multi::make_context({"d", "s", "t"});

using veldra::testing::expect_split_rows_as_one_run;
using veldra::testing::rounds;
using veldra::testing::test_seed;

// A polynomial in d, s, t from FLINT's text form, such as "2*d^2*s - t + 1".
MultiPoly poly(const std::string& text) {
    MultiPoly a(dst);
    const char* names[] = {"d", "s", "t"};
    if (fmpz_mpoly_set_str_pretty(a.get(), text.c_str(), names, a.ctx()) != 0) throw std::invalid_argument(text);
    return a;
}

// A random polynomial of up to max_terms terms, degree up to 2 per variable, coefficients of up
// to `bits` bits.
MultiPoly random_poly(std::mt19937_64& rng, int max_terms, int bits) {
    MultiPoly a(dst);
    const int count = std::uniform_int_distribution<int>(1, max_terms)(rng);
    fmpz_t c;
    fmpz_init(c);
    for (int k = 0; k < count; ++k) {
        ulong exponents[3];
        for (auto& e : exponents) e = std::uniform_int_distribution<ulong>(0, 2)(rng);
        fmpz_zero(c);
        for (int b = 0; b < bits; b += 16) {
            fmpz_mul_2exp(c, c, 16);
            fmpz_add_ui(c, c, std::uniform_int_distribution<ulong>(0, 0xffff)(rng));
        }
        if (rng() % 2) fmpz_neg(c, c);
        fmpz_mpoly_push_term_fmpz_ui(a.get(), c, exponents, a.ctx());
    }
    fmpz_clear(c);
    multi::sort_terms(a);
    return a;
}

// The row made primitive over the integers with the leading coefficient of its first entry
// positive: divided by the gcd of its coefficients (MultiPoly's normalize_row), sign then fixed.
Eq canonical(Eq row) {
    multi::normalize_row(row);
    const MultiPoly& lead = row.begin()->second;
    if (!multi::is_zero(lead) && fmpz_sgn(lead.get()->coeffs) < 0)
        for (auto& entry : row) multi::negate(entry.second);
    return row;
}

RowList<MultiPoly> canonical(RowList<MultiPoly> rows) {
    for (auto& row : rows) row.second = canonical(std::move(row.second));
    return rows;
}

// Primes from a list, then the others below 2^63 from the largest down.
std::function<mp_limb_t()> primes_after(std::vector<mp_limb_t> first) {
    auto rest = std::make_shared<DescendingPrimes>();
    auto given = std::make_shared<std::vector<mp_limb_t>>(std::move(first));
    auto next = std::make_shared<std::size_t>(0);
    return [rest, given, next]() {
        if (*next < given->size()) return (*given)[(*next)++];
        mp_limb_t p;
        do p = (*rest)();
        while (std::find(given->begin(), given->end(), p) != given->end());
        return p;
    };
}

const mp_limb_t first_prime = DescendingPrimes()();

// ---- ModPoly ----------------------------------------------------------------------------------

ModPoly image(const std::string& text, const ModContextPtr& context) { return reduce_mod(poly(text), context); }

TEST(ModPoly, NormalizeRowDividesByTheGcdAndMakesTheFirstLeadingCoefficientOne) {
    const ModContextPtr mod = make_mod_context({"d", "s", "t"}, 101);
    struct Case {
        std::vector<std::pair<IntegralId, std::string>> row, expected;
    };
    const Case cases[] = {
        {{{1, "2*s"}, {2, "4*s*t"}}, {{1, "1"}, {2, "2*t"}}},
        {{{1, "3*d*s + 3*s"}, {2, "6*d + 6"}, {3, "9*d^2 + 9*d"}}, {{1, "s"}, {2, "2"}, {3, "3*d"}}},
        {{{4, "5*s - 5"}, {7, "t"}}, {{4, "s - 1"}, {7, "81*t"}}},  // 81 = 1/5 mod 101
        {{{2, "-d"}}, {{2, "1"}}},
    };
    for (const Case& c : cases) {
        Equation<ModPoly> row, expected;
        for (const auto& [id, text] : c.row) row.emplace(id, image(text, mod));
        for (const auto& [id, text] : c.expected) expected.emplace(id, image(text, mod));
        normalize_row(row);
        EXPECT_EQ(row, expected) << c.row.front().second;
    }
}

// A row's reduction split into runs of its earlier rows, each on a thread of its own, gives the row
// of one run: every row of random echelon systems whose rows have several earlier rows, in 2, 3
// and as many runs as earlier rows.
TEST(ModPoly, ARowReducedInRunsOnThreadsIsTheRowOfOneRun) {
    const std::uint64_t seed = test_seed();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937_64 rng(seed);
    const ModContextPtr mod = make_mod_context({"d", "s", "t"}, first_prime);
    std::size_t in_three_runs = 0;
    for (int round = rounds(10); round > 0; --round) {
        EquationSystem<MultiPoly> system;
        for (int k = 0; k < 10; ++k) {
            Eq equation;
            for (int e = 0; e < 5; ++e) {
                MultiPoly c = random_poly(rng, 2, 16);
                if (!multi::is_zero(c)) equation[std::uniform_int_distribution<IntegralId>(1, 13)(rng)] = std::move(c);
            }
            if (!equation.empty()) system.push_back(std::move(equation));
        }
        expect_split_rows_as_one_run(gauss_fwd_elim(ibps_to_blocks(reduce_system(system, mod)), false),
                                     in_three_runs);
    }
    EXPECT_GT(in_three_runs, 0u);
}

TEST(ModPoly, CanonicalRowsIgnoreAnyFactorOfTheRow) {
    const std::uint64_t seed = test_seed();
    std::mt19937_64 rng(seed);
    const ModContextPtr mod = make_mod_context({"d", "s", "t"}, first_prime);
    for (int round = rounds(50); round > 0; --round) {
        Equation<ModPoly> row, scaled;
        const ModPoly factor = reduce_mod(random_poly(rng, 3, 64), mod);
        if (is_zero(factor)) continue;
        for (IntegralId id = 1; id <= 3; ++id) {
            const ModPoly c = reduce_mod(random_poly(rng, 4, 64), mod);
            if (is_zero(c)) continue;
            row.emplace(id, c);
            scaled.emplace(id, c * factor);
        }
        if (row.empty()) continue;
        normalize_row(row);
        normalize_row(scaled);
        ASSERT_EQ(row, scaled) << "seed " << seed;
        ASSERT_EQ(leading_coefficient(row.begin()->second), 1u) << "seed " << seed;
    }
}

// ---- rational rows from images ----------------------------------------------------------------

// The image modulo p of one row whose coefficients are the given rationals, one term each.
Image image_of_rationals(const std::vector<std::pair<std::string, std::string>>& fractions, mp_limb_t p) {
    RowImage row{1, {}, {}};
    fmpz_t n, d;
    fmpz_init(n);
    fmpz_init(d);
    for (std::size_t k = 0; k < fractions.size(); ++k) {
        fmpz_set_str(n, fractions[k].first.c_str(), 10);
        fmpz_set_str(d, fractions[k].second.c_str(), 10);
        const mp_limb_t residue =
            n_mulmod2_preinv(fmpz_fdiv_ui(n, p), n_invmod(fmpz_fdiv_ui(d, p), p), p, n_preinvert_limb(p));
        row.ids.push_back(static_cast<IntegralId>(k + 1));
        row.coefficients.push_back({{k, 0, 1}, {residue}});
    }
    fmpz_clear(n);
    fmpz_clear(d);
    return {p, {row}};
}

std::string rational_text(const fmpq* q) {
    char* text = fmpq_get_str(nullptr, 10, q);
    std::string result(text);
    flint_free(text);
    return result;
}

TEST(RationalRows, ReconstructsOnceThePrimesOutweighTheFractionsAndNotBefore) {
    // Numerators and denominators of about 100 bits: their product needs four primes of 63 bits.
    const std::vector<std::pair<std::string, std::string>> fractions = {
        {"1", "1"},
        {"-1267650600228229401496703205653", "1267650600228229401496703205361"},
        {"97", "633825300114114700748351602943"},
        {"-633825300114114700748351602687", "3"},
    };
    DescendingPrimes primes;
    RationalRows rows(image_of_rationals(fractions, primes()));
    for (int count = 1; count <= 6; ++count) {
        const Image next = image_of_rationals(fractions, primes());
        const bool confirmed = rows.matches(next);
        EXPECT_EQ(confirmed, count >= 4) << count << " primes";
        if (confirmed) {
            const Rationals& values = *rows.reconstruct();
            for (std::size_t k = 0; k < fractions.size(); ++k) {
                const std::string expected =
                    fractions[k].second == "1" ? fractions[k].first : fractions[k].first + "/" + fractions[k].second;
                EXPECT_EQ(rational_text(values[k]), expected);
            }
        }
        rows.add(next);
    }
}

TEST(RationalRows, StructureKeyPrefersHigherRankEarlierPivotsAndMoreTerms) {
    auto key = [](std::size_t rank, std::vector<IntegralId> pivots, std::size_t entries, std::size_t terms) {
        return StructureKey{rank, std::move(pivots), entries, terms};
    };
    EXPECT_LT(key(1, {5}, 3, 9), key(2, {5, 6}, 2, 2));
    EXPECT_LT(key(2, {1, 3}, 4, 9), key(2, {1, 2}, 4, 9));
    EXPECT_LT(key(2, {1, 2}, 4, 8), key(2, {1, 2}, 4, 9));
    EXPECT_LT(key(2, {1, 2}, 3, 9), key(2, {1, 2}, 4, 1));
    EXPECT_EQ(key(2, {1, 2}, 4, 9), key(2, {1, 2}, 4, 9));
}

// ---- the modular solve ------------------------------------------------------------------------

TEST(SolveModular, GivesMultiPolysRowsUpToSignOnRandomSystems) {
    const std::uint64_t seed = test_seed();
    std::mt19937_64 rng(seed);
    for (int round = rounds(20); round > 0; --round) {
        EquationSystem<MultiPoly> system;
        const int equations = std::uniform_int_distribution<int>(1, 6)(rng);
        for (int k = 0; k < equations; ++k) {
            Eq equation;
            for (int e = 0; e < 3; ++e) {
                const auto id = std::uniform_int_distribution<IntegralId>(1, 7)(rng);
                MultiPoly c = random_poly(rng, 3, std::uniform_int_distribution<int>(1, 5)(rng) * 16);
                if (!multi::is_zero(c)) equation[id] = std::move(c);
            }
            // Primitive equations: MultiPoly's solve leaves a row that nothing reduces as given.
            if (!equation.empty()) system.push_back(canonical(std::move(equation)));
        }
        ModularReport report;
        const auto rows = solve_ibps_modular(system, false, DescendingPrimes(), &report);
        ASSERT_EQ(rows, canonical(solve_ibps(system, false))) << "seed " << seed;
        ASSERT_EQ(report.dropped, 0u) << "seed " << seed;
        // The check at a random point settles the rows: no prime only confirms them.
        ASSERT_EQ(report.solved, report.combined) << "seed " << seed;
    }
}

// With keep, the rows of the wanted pivots are those of the whole solve, and the others empty,
// whichever pivots are wanted (ids that are no pivot among them).
TEST(SolveModular, GivesTheWantedRowsAloneWithKeep) {
    const std::uint64_t seed = test_seed();
    std::mt19937_64 rng(seed);
    for (int round = rounds(20); round > 0; --round) {
        EquationSystem<MultiPoly> system;
        for (int k = std::uniform_int_distribution<int>(1, 6)(rng); k > 0; --k) {
            Eq equation;
            for (int e = 0; e < 3; ++e) {
                const auto id = std::uniform_int_distribution<IntegralId>(1, 7)(rng);
                MultiPoly c = random_poly(rng, 3, 32);
                if (!multi::is_zero(c)) equation[id] = std::move(c);
            }
            if (!equation.empty()) system.push_back(canonical(std::move(equation)));
        }
        std::vector<IntegralId> keep;
        for (IntegralId id = 1; id <= 7; ++id)
            if (rng() % 2 == 0) keep.push_back(id);
        auto expected = solve_ibps_modular(system, false);
        for (auto& [pivot, row] : expected)
            if (!std::binary_search(keep.begin(), keep.end(), pivot)) row.clear();
        ModularReport report;
        ASSERT_EQ(solve_ibps_modular(system, false, DescendingPrimes(), &report, &keep), expected)
            << "seed " << seed;
        ASSERT_EQ(report.dropped, 0u) << "seed " << seed;
    }
}

// A system of known rows {i: a_i, m: b_im} for targets i and masters m, mixed by random
// polynomial multiples of later rows so that the solve must eliminate.
struct KnownSystem {
    EquationSystem<MultiPoly> system;
    RowList<MultiPoly> rows;  // canonical, in the solve's order
};

KnownSystem known_system(std::mt19937_64& rng, int targets, int masters, int bits) {
    KnownSystem known;
    std::vector<Eq> rows;
    for (int i = 1; i <= targets; ++i) {
        Eq row{{i, random_poly(rng, 3, bits)}};
        for (int m = 0; m < masters; ++m)
            if (MultiPoly b = random_poly(rng, 3, bits); !multi::is_zero(b)) row[100 + m] = std::move(b);
        rows.push_back(row);
    }
    for (int i = targets; i >= 1; --i) known.rows.emplace_back(i, canonical(rows[static_cast<std::size_t>(i - 1)]));
    for (int i = 0; i < targets; ++i) {
        Eq mixed = rows[static_cast<std::size_t>(i)];
        for (int j = i + 1; j < targets; ++j) {
            const MultiPoly factor = random_poly(rng, 2, 8);
            for (const auto& [id, c] : rows[static_cast<std::size_t>(j)]) mixed[id] = mixed[id] + factor * c;
        }
        std::erase_if(mixed, [](const auto& entry) { return multi::is_zero(entry.second); });
        known.system.push_back(std::move(mixed));
    }
    return known;
}

TEST(SolveModular, RecoversKnownRowsWithLargeCoefficients) {
    const std::uint64_t seed = test_seed();
    std::mt19937_64 rng(seed);
    for (int round = rounds(10); round > 0; --round) {
        // Coefficients of up to 160 bits: their quotients need several primes.
        const KnownSystem known = known_system(rng, 4, 2, 160);
        ModularReport report;
        const auto rows = solve_ibps_modular(known.system, false, DescendingPrimes(), &report);
        ASSERT_EQ(rows, known.rows) << "seed " << seed;
        ASSERT_GE(report.combined, 3u) << "seed " << seed;
        ASSERT_EQ(canonical(solve_ibps(known.system, false)), known.rows) << "seed " << seed;
    }
}

// Unlucky primes, forced: one that divides the leading coefficient of a pivot's coefficient
// (the image loses a term), and one that divides a whole coefficient (the image loses a pivot).
// Either is dropped wherever it comes, and the result is the one of good primes.
TEST(SolveModular, DropsAPrimeWhoseImageHasAnotherStructure) {
    const std::string p = std::to_string(first_prime);
    const std::vector<std::pair<std::string, std::vector<Eq>>> systems = {
        {"vanishing leading coefficient",
         {{{1, poly(p + "*d*s + t + 3")}, {2, poly("s - 2")}, {3, poly("d")}}, {{1, poly("s")}, {3, poly("t - 1")}}}},
        {"vanishing pivot",
         {{{1, poly(p)}, {2, poly("s")}}, {{2, poly("d + " + p)}, {3, poly("t")}}}},
    };
    const std::vector<std::vector<mp_limb_t>> orders = {{first_prime}, {n_nextprime(1000000, 1), first_prime}};
    for (const auto& [name, system] : systems) {
        const auto expected = canonical(solve_ibps(system, false));
        for (const auto& order : orders) {
            ModularReport report;
            const auto rows = solve_ibps_modular(system, false, primes_after(order), &report);
            EXPECT_EQ(rows, expected) << name;
            EXPECT_EQ(report.dropped, 1u) << name << ", unlucky prime " << order.size();
        }
    }
}

// The rational rows of a system reconstructed from the images of primes until they reconstruct,
// without any check.
struct Reconstructed {
    std::unique_ptr<RationalRows> rows;
    const Rationals* values = nullptr;
};

Reconstructed reconstructed(const EquationSystem<MultiPoly>& system) {
    DescendingPrimes primes;
    Reconstructed r;
    r.rows = std::make_unique<RationalRows>(solve_image(system, dst->names(), primes()));
    while ((r.values = r.rows->reconstruct()) == nullptr) r.rows->add(solve_image(system, dst->names(), primes()));
    return r;
}

const Prime62 check_prime(n_nextprime(Prime62::low + 12345, 1));

// The system {I1: s*(d - 3), I2: t, I3: 5}, {I2: s + t^2, I3: d}: rows 2 and 1 with terms in
// every variable.
const EquationSystem<MultiPoly> check_system = {
    {{1, poly("s*d - 3*s")}, {2, poly("t")}, {3, poly("5")}},
    {{2, poly("s + t^2")}, {3, poly("d")}},
};

TEST(PointCheck, AcceptsTheRowsAndRejectsAnyChangedTerm) {
    Reconstructed r = reconstructed(check_system);
    const std::vector<std::uint64_t> point = {1234567, 7654321, 99};
    const PointEchelon at(check_system, check_prime, point);
    ASSERT_TRUE(rows_agree_at(r.rows->structure(), *r.values, at, point));
    // Every term changed in turn, by adding one to its value.
    Rationals& values = const_cast<Rationals&>(*r.values);
    for (std::size_t t = 0; t < values.size(); ++t) {
        fmpq_add_si(values[t], values[t], 1);
        EXPECT_FALSE(rows_agree_at(r.rows->structure(), values, at, point)) << "term " << t;
        fmpq_sub_si(values[t], values[t], 1);
    }
    EXPECT_TRUE(rows_agree_at(r.rows->structure(), values, at, point));
}

TEST(PointCheck, FailsWhereTheSystemIsSpecialAndWhereTheStructureDiffers) {
    Reconstructed r = reconstructed(check_system);
    struct Case {
        const char* name;
        EquationSystem<MultiPoly> system;
        std::vector<std::uint64_t> point;
    };
    const std::vector<Case> cases = {
        // d = 3 takes I1 out of the first equation: I2 becomes its pivot.
        {"a pivot's coefficient vanishes", check_system, {3, 7654321, 99}},
        // s = -t^2: the second equation loses I2.
        {"a coefficient vanishes", check_system, {1234567, check_prime.modulus() - 81, 9}},
        {"another system", {{{1, poly("s*d - 3*s")}, {2, poly("t")}, {3, poly("5")}}, {{2, poly("s + t")}, {3, poly("d")}}},
         {1234567, 7654321, 99}},
        {"a row more", {check_system[0], check_system[1], {{3, poly("d")}, {4, poly("1")}}}, {1234567, 7654321, 99}},
    };
    for (const Case& c : cases) {
        const PointEchelon at(c.system, check_prime, c.point);
        EXPECT_FALSE(rows_agree_at(r.rows->structure(), *r.values, at, c.point)) << c.name;
    }
}

TEST(PointCheck, SettlesTheCombinerOnlyWhenItPasses) {
    const KnownSystem known = [] {
        std::mt19937_64 rng(7);
        return known_system(rng, 3, 2, 100);
    }();
    for (const bool pass : {true, false}) {
        std::size_t checks = 0;
        ImageCombiner combiner(dst, [&](const Image&, const Rationals&) {
            ++checks;
            return pass;
        });
        DescendingPrimes primes;
        for (int k = 0; k < 12 && !combiner.settled(); ++k)
            EXPECT_NE(combiner.add(solve_image(known.system, dst->names(), primes())), ImageCombiner::Status::dropped);
        EXPECT_EQ(combiner.settled(), pass);
        EXPECT_GE(checks, 1u);
        if (pass) {
            // Settled by the first reconstruction the check sees, every prime combined.
            EXPECT_EQ(checks, 1u);
            EXPECT_EQ(combiner.report().combined, combiner.report().solved);
            EXPECT_EQ(combiner.rows(), known.rows);
        }
    }
}

} // namespace
} // namespace veldra::modular
