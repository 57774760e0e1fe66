/*
 * Checks modular arithmetic for 62-bit primes, the primality test and prime generator around it,
 * and how often select_equations calls its poll. Arithmetic is compared with 128-bit remainders
 * over edge values and random residues for three moduli. The generator is run twice from equal
 * seeds to show that it repeats. The selection test feeds chains of independent equations and
 * counts polls, with and without an exception thrown from the poll.
 */
#include <algorithm>
#include <cstdint>
#include <iterator>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "core/flat_equations.hpp"
#include "core/select_equations.hpp"

namespace veldra::testing {
namespace {

using Value = Prime62::Value;

// Primes at both ends of the range Prime62 takes, and one between.
constexpr Value primes[] = {2305843009213693967ull, 4611686018427387847ull, 2915696333923769447ull};

// Two residues below 2^62 can have a product of up to 124 bits, so the operands are widened before
// multiplying.
Value reference_product(Value a, Value b, Value p) {
    return static_cast<Value>(static_cast<unsigned __int128>(a) * b % p);
}

TEST(Prime62, ArithmeticAgreesWithPlainRemainders) {
    // Each run draws other values; the product check prints both operands and the modulus, so a
    // failing pair can be repeated without the seed.
    std::mt19937_64 rng(std::random_device{}());
    for (Value p : primes) {
        const Prime62 m(p);
        // p - 1 added to itself gives the largest sum of two residues, and p / 2 plus p / 2 + 1 is
        // exactly p for odd p, which has to reduce to 0.
        const Value edges[] = {0, 1, 2, 3, p - 1, p - 2, p / 2, p / 2 + 1, Value{1} << 60, (Value{1} << 61) - 1,
                               Value{1} << 61, 1234567891011ull};
        std::vector<Value> values;
        for (Value v : edges)
            if (v < p) values.push_back(v);
        for (int k = 0; k < 200; ++k) values.push_back(rng() % p);
        for (Value a : values) {
            for (Value b : values) {
                ASSERT_EQ(m.product(a, b), reference_product(a, b, p)) << a << " " << b << " mod " << p;
                ASSERT_EQ(m.sum(a, b), static_cast<Value>((static_cast<unsigned __int128>(a) + b) % p));
                // accumulate adds a product to a running sum in place and settle reduces it at the
                // end. Starting from a, the result is a + a * b: for a = 2 and b = 3 it is 8.
                std::uint64_t sum = a;
                m.accumulate(sum, a, b);
                ASSERT_EQ(m.settle(sum), m.sum(a, reference_product(a, b, p)));
            }
            ASSERT_EQ(m.sum(a, m.negative(a)), 0u);
            // Zero has no inverse.
            if (a != 0) {
                ASSERT_EQ(m.product(a, m.inverse(a)), 1u) << a << " mod " << p;
            }
        }
    }
}

TEST(Prime62, PrimalityTest) {
    for (Value p : primes) EXPECT_TRUE(is_prime62(p)) << p;
    // The odd numbers between the end primes and the ends of the range are composite.
    for (Value n = Prime62::low + 1; n < primes[0]; n += 2) EXPECT_FALSE(is_prime62(n)) << n;
    // primes[1] is odd, so adding 2 steps past the prime itself and stays on odd numbers.
    for (Value n = primes[1] + 2; n < Prime62::high; n += 2) EXPECT_FALSE(is_prime62(n)) << n;
    // Products of two primes near the square root of 2^61, and a square.
    for (Value n : {2305843118582081747ull, 2305843097323077841ull}) EXPECT_FALSE(is_prime62(n)) << n;
}

TEST(Prime62, RandomPrimesRepeatWithTheirSeed) {
    std::vector<Value> drawn;
    for (std::uint64_t seed = 0; seed < 50; ++seed) {
        // Two generators in the same state are needed because drawing a prime advances the one it
        // uses.
        std::mt19937_64 first(seed), second(seed);
        const Prime62 p = random_prime62(first);
        EXPECT_EQ(p.modulus(), random_prime62(second).modulus());
        EXPECT_GT(p.modulus(), Prime62::low);
        EXPECT_LT(p.modulus(), Prime62::high);
        EXPECT_TRUE(is_prime62(p.modulus()));
        EXPECT_LT(random_residue(p, first), p.modulus());
        drawn.push_back(p.modulus());
    }
    // std::unique only finds equal neighbours, hence the sort. It returns the end of the range
    // just when no prime was drawn twice.
    std::sort(drawn.begin(), drawn.end());
    EXPECT_EQ(std::unique(drawn.begin(), drawn.end()), drawn.end());
}

// A chain of n equations {k: 1, k + 1: 1} modulo prime, and a poll that counts its calls and
// throws at call `stop` (none for 0).
struct Interrupted {};

TEST(SelectEquations, PollsBetweenEquationsAndLeavesAtWhatItThrows) {
    const Prime62 m(primes[0]);
    struct Case { std::size_t equations, stop, polls; bool leaves; };
    // Without a stop the polls are equations / poll_interval rounded up: none for 0 equations, one
    // for poll_interval, two for one more. The last case leaves at the second of its three polls.
    const Case cases[] = {{0, 0, 0, false}, {1, 0, 1, false}, {poll_interval, 0, 1, false},
                          {poll_interval + 1, 0, 2, false}, {3 * poll_interval, 0, 3, false},
                          {10, 1, 1, true}, {3 * poll_interval, 2, 2, true}};
    for (const Case& c : cases) {
        FlatEquations<Value> system;
        // Equation k brings in id k + 1, which no earlier equation holds. All n are therefore
        // independent, and the selection must keep every one.
        for (std::size_t k = 0; k < c.equations; ++k) {
            system.entries.push_back({static_cast<IntegralId>(k), 1});
            system.entries.push_back({static_cast<IntegralId>(k + 1), 1});
            system.close_equation();
        }
        std::size_t polls = 0;
        const auto poll = [&] {
            // The count rises before the comparison, so it is at least 1 here and a stop of 0
            // never matches.
            if (++polls == c.stop) throw Interrupted{};
        };
        const auto residue = [](const auto& entry) { return entry.value; };
        if (c.leaves) {
            EXPECT_THROW(select_equations(system, std::vector<IntegralId>{0}, residue, m, poll), Interrupted);
        } else {
            EXPECT_EQ(select_equations(system, std::vector<IntegralId>{0}, residue, m, poll).size(), c.equations);
        }
        // This also holds after a throw: the poll must not be called again once it has thrown.
        EXPECT_EQ(polls, c.polls) << c.equations;
    }
}

} // namespace
} // namespace veldra::testing
