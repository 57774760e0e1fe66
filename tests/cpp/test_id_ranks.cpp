// Ids replaced by their ranks, over a close range and over a wide one.
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "core/id_ranks.hpp"

namespace veldra {
namespace {

TEST(IdRanks, RanksKeepTheOrderOfTheIds) {
    constexpr IntegralId lowest = std::numeric_limits<IntegralId>::min();
    constexpr IntegralId highest = std::numeric_limits<IntegralId>::max();
    struct Case {
        std::vector<IntegralId> given, ranks, ids;
    };
    const Case cases[] = {
        {{}, {}, {}},
        {{7}, {0}, {7}},
        {{5, 3, 5, 9, 3}, {1, 0, 1, 2, 0}, {3, 5, 9}},
        {{-2, 0, -7}, {1, 2, 0}, {-7, -2, 0}},
        // Too far apart for a table over their range.
        {{highest, lowest, 0, highest}, {2, 0, 1, 2}, {lowest, 0, highest}},
        {{1000000, -1000000, 1000000}, {1, 0, 1}, {-1000000, 1000000}},
    };
    for (const auto& c : cases) {
        std::vector<IntegralId> ids = c.given;
        const auto by_rank = rank_ids([&ids](const auto& visit) {
            for (IntegralId& id : ids) visit(id);
        });
        EXPECT_EQ(ids, c.ranks);
        EXPECT_EQ(by_rank, c.ids);
    }
}

} // namespace
} // namespace veldra
