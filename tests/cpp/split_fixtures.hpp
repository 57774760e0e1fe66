// A row's reduction split into runs of its earlier rows (substitute_echelon_split) against one run,
// for the kinds whose rows allow it.
#pragma once

#include <cstddef>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "core/elimination.hpp"

namespace veldra::testing {

// Back-substitutes the echelon rows one after the other, reducing each row in one run and split
// in 2, 3 and as many runs as it has earlier rows, and expects the same row from each; counts the
// rows split in three into in_three_runs, so that a test can see that it split some.
template <Coefficient C>
void expect_split_rows_as_one_run(RowList<C> rows, std::size_t& in_three_runs) {
    std::vector<IntegralId> pivots;
    for (const auto& row : rows) pivots.push_back(row.first);
    for (std::size_t k = 0; k < rows.size(); ++k) {
        const std::vector<std::size_t> earlier = detail::earlier_rows(rows, pivots, k);
        RowList<C> one = rows;
        detail::substitute_echelon(one, earlier, k);
        for (std::size_t parts : {std::size_t{2}, std::size_t{3}, earlier.size()}) {
            if (parts < 2 || parts > earlier.size()) continue;
            RowList<C> split = rows;
            ASSERT_TRUE(detail::substitute_echelon_split(split, earlier, k, parts));
            EXPECT_EQ(split[k], one[k]) << "row " << k << ", " << parts << " runs";
            in_three_runs += parts == 3;
        }
        rows[k] = std::move(one[k]);
    }
}

} // namespace veldra::testing
