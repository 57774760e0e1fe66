#include <cstdint>
#include <iterator>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "core/select_equations.hpp"

namespace veldra::testing {
namespace {

using Value = Mersenne61::Value;
constexpr Value p = Mersenne61::modulus;

Value reference_product(Value a, Value b) { return static_cast<Value>(static_cast<unsigned __int128>(a) * b % p); }

TEST(Mersenne61, ArithmeticAgreesWithPlainRemainders) {
    const Value edges[] = {0, 1, 2, 3, p - 1, p - 2, p / 2, p / 2 + 1, Value{1} << 60, (Value{1} << 60) - 1, 1234567891011ull};
    std::mt19937_64 rng(std::random_device{}());
    std::vector<Value> values(std::begin(edges), std::end(edges));
    for (int k = 0; k < 200; ++k) values.push_back(rng() % p);
    for (Value a : values) {
        for (Value b : values) {
            ASSERT_EQ(Mersenne61::product(a, b), reference_product(a, b)) << a << " " << b;
            ASSERT_EQ(Mersenne61::sum(a, b), static_cast<Value>((static_cast<unsigned __int128>(a) + b) % p));
            std::uint64_t sum = a;
            Mersenne61::accumulate(sum, a, b);
            ASSERT_EQ(Mersenne61::settle(sum), Mersenne61::sum(a, reference_product(a, b)));
        }
        ASSERT_EQ(Mersenne61::sum(a, Mersenne61::negative(a)), 0u);
        if (a != 0) {
            ASSERT_EQ(Mersenne61::product(a, Mersenne61::inverse(a)), 1u) << a;
        }
    }
}

} // namespace
} // namespace veldra::testing
