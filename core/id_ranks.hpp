// Ids replaced by their ranks: 0, 1, ... in ascending order, so that ranks compare as the ids do
// and can index arrays.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

#include "containers.hpp"

namespace veldra {

// Replaces every id that for_each_id(f) hands to f (as IntegralId&) by its rank among all of
// them; returns the ids by rank. for_each_id must visit the same ids on every call.
template <class ForEachId>
std::vector<IntegralId> rank_ids(const ForEachId& for_each_id) {
    std::int64_t low = std::numeric_limits<IntegralId>::max();
    std::int64_t high = std::numeric_limits<IntegralId>::min();
    std::size_t count = 0;
    for_each_id([&](const IntegralId& id) {
        low = std::min<std::int64_t>(low, id);
        high = std::max<std::int64_t>(high, id);
        ++count;
    });
    std::vector<IntegralId> ids;
    if (count == 0) return ids;
    const auto span = static_cast<std::uint64_t>(high - low) + 1;
    if (span <= 4 * count + 1024) {
        // Ids that lie close together, as integral numberings do: a table over their range.
        constexpr IntegralId absent = -1;
        std::vector<IntegralId> rank_of(span, absent);
        for_each_id([&](const IntegralId& id) { rank_of[static_cast<std::size_t>(id - low)] = 0; });
        for (std::size_t offset = 0; offset < span; ++offset) {
            if (rank_of[offset] == absent) continue;
            rank_of[offset] = static_cast<IntegralId>(ids.size());
            ids.push_back(static_cast<IntegralId>(low + static_cast<std::int64_t>(offset)));
        }
        for_each_id([&](IntegralId& id) { id = rank_of[static_cast<std::size_t>(id - low)]; });
        return ids;
    }
    ids.reserve(count);
    for_each_id([&](const IntegralId& id) { ids.push_back(id); });
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    for_each_id([&](IntegralId& id) {
        id = static_cast<IntegralId>(std::lower_bound(ids.begin(), ids.end(), id) - ids.begin());
    });
    return ids;
}

} // namespace veldra
