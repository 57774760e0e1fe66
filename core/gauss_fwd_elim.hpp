// Forward elimination: blocks are reduced sweep by sweep until each holds one equation.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <iterator>
#include <utility>
#include <vector>

#include "coefficient.hpp"
#include "containers.hpp"
#include "ibps_to_blocks.hpp"
#include "progress.hpp"
#include "replace_sint.hpp"

namespace veldra {

namespace detail {

// Keeps equations[0] as the pivot, eliminates key from the others by means of it and appends the
// survivors to out, in order. equations is left holding the pivot alone.
template <Coefficient C>
void reduce_block(IntegralId key, EquationSystem<C>& equations, EquationSystem<C>& out) {
    for (std::size_t i = 1; i < equations.size(); ++i) {
        if (eliminate(key, equations.front(), equations[i]) != Elimination::cancelled)
            out.push_back(std::move(equations[i]));
    }
    equations.resize(1);
}

// Keys of the groups that hold two or more equations, largest first.
template <class C>
std::vector<IntegralId> multi_keys(const BlockMap<C>& groups) {
    std::vector<IntegralId> keys;
    for (const auto& [key, equations] : groups)
        if (equations.size() >= 2) keys.push_back(key);
    return keys;
}

// The first sweep runs over the blocks exactly as given (keys unchecked, empty blocks, repeated
// keys) and regroups everything it saw. Returns the number of blocks it reduced.
template <Coefficient C>
std::int32_t first_sweep(BlockList<C>& blocks, BlockMap<C>& groups) {
    std::int32_t reduced = 0;
    EquationSystem<C> pool;
    for (auto& [key, equations] : blocks) {
        if (equations.empty()) continue;
        if (equations.size() == 1) {
            pool.push_back(std::move(equations.front()));
            continue;
        }
        ++reduced;
        EquationSystem<C> handed_on;
        reduce_block(key, equations, handed_on);
        pool.push_back(std::move(equations.front()));
        std::move(handed_on.begin(), handed_on.end(), std::back_inserter(pool));
    }
    for (auto& equation : pool) add_to_group(groups, std::move(equation));
    return reduced;
}

// A later sweep over well-formed groups. Blocks of one sweep are independent, and everything a
// block hands on has a smallest id above its key, so it lands behind the first equation of its
// new group. Regrouping the whole pool therefore equals truncating the reduced blocks to their
// pivots and appending the handed-on equations in sweep order; blocks left single are untouched.
// Returns the keys that hold two or more equations afterwards, largest first.
template <Coefficient C>
std::vector<IntegralId> later_sweep(const std::vector<IntegralId>& keys, BlockMap<C>& groups) {
    EquationSystem<C> handed_on;
    for (IntegralId key : keys) reduce_block(key, groups.find(key)->second, handed_on);

    std::vector<IntegralId> next;
    for (auto& equation : handed_on) {
        const IntegralId key = equation.begin()->first;
        auto& group = groups[key];
        group.push_back(std::move(equation));
        if (group.size() == 2) next.push_back(key);
    }
    std::sort(next.begin(), next.end(), std::greater<>());
    return next;
}

} // namespace detail

// Returns one row (key, first equation) per final block, in descending pivot order. A sweep hands
// every block of two or more equations to the replacement step and regroups the results; the pass
// stops after a sweep that found no such block. With verbose, writes one "Blocks left" line per
// sweep and a newline at the end. Throws what the replacement step throws.
template <Coefficient C>
RowList<C> gauss_fwd_elim(BlockList<C> blocked_ibps, bool verbose) {
    const auto total = static_cast<std::int32_t>(blocked_ibps.size());
    detail::BlockMap<C> groups;
    std::int32_t reduced = detail::first_sweep(blocked_ibps, groups);
    blocked_ibps.clear();
    if (verbose) progress::blocks_left(reduced, total);

    if (reduced > 0) {
        for (auto keys = detail::multi_keys(groups);;) {
            const auto count = static_cast<std::int32_t>(keys.size());
            if (count > 0) keys = detail::later_sweep(keys, groups);
            if (verbose) progress::blocks_left(count, total);
            if (count == 0) break;
        }
    }

    RowList<C> rows;
    rows.reserve(groups.size());
    for (auto& [key, equations] : groups) rows.emplace_back(key, std::move(equations.front()));
    if (verbose) progress::newline();
    return rows;
}

} // namespace veldra
