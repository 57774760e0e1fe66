// Forward elimination over the field against the literal sweeps, on random systems with zeros.
#include <optional>
#include <random>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "field_fixtures.hpp"
#include "literal_forward.hpp"

namespace veldra::ff::testing {
namespace {

auto small_values() {
    return [value = std::uniform_int_distribution<std::int32_t>(-3, 3)](std::mt19937_64& r) mutable {
        return from_int(value(r));
    };
}

// The rows, or nothing when the pass throws out_of_range.
template <class Pass>
std::optional<Rows> outcome(const Pass& pass) {
    try {
        return pass();
    } catch (const std::out_of_range&) {
        return std::nullopt;
    }
}

TEST(ForwardAgainstLiteralSweeps, SameRowsOnRandomSystemsWithZeros) {
    std::mt19937_64 rng(11);
    auto make = small_values();
    for (int round = 0; round < 3000; ++round) {
        const Blocks blocks = ibps_to_blocks(veldra::testing::random_system<FieldElem>(rng, make));
        ASSERT_EQ(gauss_fwd_elim(blocks, false), veldra::testing::literal_forward(blocks)) << "round " << round;
    }
}

// The literal sweeps' rows, or a failure saying where the quiet or the verbose pass differs.
::testing::AssertionResult both_passes_agree(const Blocks& blocks) {
    const Rows want = veldra::testing::literal_forward(blocks);
    if (gauss_fwd_elim(blocks, false) != want) return ::testing::AssertionFailure() << "quiet pass differs";
    ::testing::internal::CaptureStdout();
    const Rows shown = gauss_fwd_elim(blocks, true);
    ::testing::internal::GetCapturedStdout();
    if (shown != want) return ::testing::AssertionFailure() << "verbose pass differs";
    return ::testing::AssertionSuccess();
}

// Many rows over few ids: rows reach a new group in the same sweep after long shared paths, and
// which of them the sweeps make the group's first decides the result.
TEST(ForwardAgainstLiteralSweeps, SameRowsWhenRowsMeetAfterManySweeps) {
    std::mt19937_64 rng(13);
    auto make = small_values();
    const veldra::testing::Shape shapes[] = {{40, 3, 12}, {80, 5, 24}, {30, 2, 6}};
    for (const auto& shape : shapes) {
        for (int round = 0; round < 400; ++round) {
            const Blocks blocks = ibps_to_blocks(veldra::testing::random_system<FieldElem>(rng, make, shape));
            ASSERT_TRUE(both_passes_agree(blocks)) << "round " << round;
        }
    }
}

// All rows reach groups without a first row together, one group after another, alone or behind
// chains, which meet or not: every group's first is chosen among many rows with long paths.
TEST(ForwardAgainstLiteralSweeps, SameRowsOnCascades) {
    std::mt19937_64 rng(19);
    auto make = small_values();
    const veldra::testing::Cascade shapes[] = {{60, 0, 1}, {60, 20, 1}, {50, 8, 2}, {40, 3, 3}, {2, 5, 2}};
    for (const auto& shape : shapes) {
        for (int round = 0; round < 20; ++round) {
            const Blocks blocks = ibps_to_blocks(veldra::testing::cascade_system<FieldElem>(rng, make, shape));
            ASSERT_TRUE(both_passes_agree(blocks)) << "rows " << shape.rows << ", chain " << shape.chain
                                                   << ", branches " << shape.branches << ", round " << round;
        }
    }
}

// Blocks as a caller may give them: keys that are not the smallest id or not in the pivot at all,
// repeated keys, empty blocks, equations in any block.
TEST(ForwardAgainstLiteralSweeps, SameOutcomeOnBlocksAsGiven) {
    std::mt19937_64 rng(17);
    auto make = small_values();
    std::uniform_int_distribution<int> blocks_of(0, 5), key(-1, 9);
    for (int round = 0; round < 2000; ++round) {
        const System system = veldra::testing::random_system<FieldElem>(rng, make, {20, 4, 10});
        Blocks blocks(static_cast<std::size_t>(blocks_of(rng)));
        for (auto& block : blocks) block.first = key(rng);
        if (!blocks.empty())
            for (const Eq& equation : system) blocks[rng() % blocks.size()].second.push_back(equation);
        const auto want = outcome([&] { return veldra::testing::literal_forward(blocks); });
        ASSERT_EQ(outcome([&] { return gauss_fwd_elim(blocks, false); }), want) << "round " << round;
    }
}

} // namespace
} // namespace veldra::ff::testing
