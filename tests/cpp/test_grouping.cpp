/*
 * Checks ibps_to_blocks on fixed systems: equations go under their smallest id, keys run
 * downwards, and equations with the same key keep their input order. The second test feeds
 * flattened blocks back in and expects the same blocks.
 */
#include <gtest/gtest.h>

#include "field_fixtures.hpp"

namespace veldra::ff::testing {
namespace {

TEST(Grouping, GroupsBySmallestIdInDescendingKeyOrder) {
    // Empty equations give no block, and an id counts as the smallest even when its coefficient is
    // 0: {2: 0, 9: 1} goes under key 2.
    struct Case { System system; Blocks blocks; };
    const Eq e1 = eq({{3, 1}, {7, 2}}), e2 = eq({{5, 3}}), e3 = eq({{3, 4}, {4, 5}});
    const Case cases[] = {
        {{}, {}},
        {{Eq{}, Eq{}}, {}},
        {{e1, e2, e3}, {{5, {e2}}, {3, {e1, e3}}}},
        {{eq({{-2, 1}, {4, 1}}), eq({{0, 1}}), eq({{6, 1}})},
         {{6, {eq({{6, 1}})}}, {0, {eq({{0, 1}})}}, {-2, {eq({{-2, 1}, {4, 1}})}}}},
        {{eq({{2, 0}, {9, 1}})}, {{2, {eq({{2, 0}, {9, 1}})}}}},
        {{e2, e2}, {{5, {e2, e2}}}},
    };
    for (const auto& c : cases) EXPECT_EQ(ibps_to_blocks(c.system), c.blocks);
}

TEST(Grouping, RegroupingItsOwnOutputChangesNothing) {
    const System system = {eq({{3, 1}, {7, 2}}), eq({{5, 3}}), eq({{3, 4}, {4, 5}}), eq({{-1, 2}})};
    const Blocks blocks = ibps_to_blocks(system);
    System flattened;
    for (const auto& [key, equations] : blocks) flattened.insert(flattened.end(), equations.begin(), equations.end());
    EXPECT_EQ(ibps_to_blocks(flattened), blocks);
}

} // namespace
} // namespace veldra::ff::testing
