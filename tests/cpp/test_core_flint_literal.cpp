// Forward elimination over FlintPoly against the literal sweeps, on random systems with zeros.
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "literal_forward.hpp"
#include "poly_fixtures.hpp"

namespace veldra::sym::testing {
namespace {

TEST(CoreOverFlintPolyAgainstLiteralSweeps, SameRowsOnRandomSystemsWithZeros) {
    std::mt19937_64 rng(12);
    std::uniform_int_distribution<std::int64_t> value(-3, 3);
    std::uniform_int_distribution<int> length(1, 3);
    auto make = [&](std::mt19937_64& r) {
        std::vector<std::int64_t> coeffs(static_cast<std::size_t>(length(r)));
        for (auto& c : coeffs) c = value(r);
        return FlintPoly(coeffs);
    };
    for (int round = 0; round < 1000; ++round) {
        const Blocks blocks = ibps_to_blocks(veldra::testing::random_system<FlintPoly>(rng, make));
        ASSERT_EQ(gauss_fwd_elim(blocks, false), veldra::testing::literal_forward(blocks)) << "round " << round;
    }
    // Many rows over few ids, so that rows meet at new groups after long shared paths.
    for (int round = 0; round < 200; ++round) {
        const Blocks blocks = ibps_to_blocks(veldra::testing::random_system<FlintPoly>(rng, make, {40, 3, 12}));
        ASSERT_EQ(gauss_fwd_elim(blocks, false), veldra::testing::literal_forward(blocks)) << "round " << round;
    }
    // All rows reaching groups without a first row together, behind chains that meet or not.
    const veldra::testing::Cascade cascades[] = {{30, 0, 1}, {30, 10, 1}, {24, 4, 2}};
    for (const auto& shape : cascades) {
        for (int round = 0; round < 5; ++round) {
            const Blocks blocks = ibps_to_blocks(veldra::testing::cascade_system<FlintPoly>(rng, make, shape));
            ASSERT_EQ(gauss_fwd_elim(blocks, false), veldra::testing::literal_forward(blocks))
                << "chain " << shape.chain << ", branches " << shape.branches << ", round " << round;
        }
    }
}

} // namespace
} // namespace veldra::sym::testing
