// Forward elimination over the field against the literal sweeps, on random systems with zeros.
#include <random>

#include <gtest/gtest.h>

#include "field_fixtures.hpp"
#include "literal_forward.hpp"

namespace veldra::ff::testing {
namespace {

TEST(ForwardAgainstLiteralSweeps, SameRowsOnRandomSystemsWithZeros) {
    std::mt19937_64 rng(11);
    std::uniform_int_distribution<std::int32_t> value(-3, 3);
    auto make = [&](std::mt19937_64& r) { return from_int(value(r)); };
    for (int round = 0; round < 3000; ++round) {
        const Blocks blocks = ibps_to_blocks(veldra::testing::random_system<FieldElem>(rng, make));
        ASSERT_EQ(gauss_fwd_elim(blocks, false), veldra::testing::literal_forward(blocks)) << "round " << round;
    }
}

} // namespace
} // namespace veldra::ff::testing
