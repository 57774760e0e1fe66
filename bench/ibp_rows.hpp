// Inputs shaped like the rows of a Laporta system in mid-elimination, for the benchmarks of both
// coefficient kinds: a block's pivot and the rows that share its key.
#pragma once

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <random>
#include <vector>

#include "core/containers.hpp"

namespace veldra::bench {

// An IBP equation ties its most complex integral (the smallest id, the block key) to a few dozen
// integrals of the same sector and of its subsectors, whose ids lie close above it. Rows of one
// block draw their other ids from one window of three times their length, so a pivot and a row
// share about a third of their entries, as neighbouring seeds do.
inline std::vector<IntegralId> ibp_ids(IntegralId key, std::int64_t entries, std::mt19937_64& rng) {
    std::vector<IntegralId> window(static_cast<std::size_t>(3 * entries));
    std::iota(window.begin(), window.end(), key + 1);
    std::shuffle(window.begin(), window.end(), rng);
    window.resize(static_cast<std::size_t>(entries - 1));
    window.push_back(key);
    return window;
}

// A block: the pivot first, then `rows` more equations, each with `entries` entries and the key
// among them; make(rng) gives one nonzero coefficient.
template <class C, class Make>
EquationSystem<C> ibp_block(std::int64_t entries, std::int64_t rows, Make make, std::uint64_t seed) {
    std::mt19937_64 rng(seed);
    constexpr IntegralId key = 1000;
    EquationSystem<C> block;
    for (std::int64_t r = 0; r <= rows; ++r) {
        Equation<C> equation;
        for (IntegralId id : ibp_ids(key, entries, rng)) equation.emplace(id, make(rng));
        block.push_back(std::move(equation));
    }
    return block;
}

template <class C>
std::int64_t entry_count(const EquationSystem<C>& system) {
    std::int64_t count = 0;
    for (const auto& equation : system) count += static_cast<std::int64_t>(equation.size());
    return count;
}

}  // namespace veldra::bench
