// Forward elimination: blocks are reduced sweep by sweep until each holds one equation.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <iterator>
#include <unordered_map>
#include <utility>
#include <vector>

#include "coefficient.hpp"
#include "containers.hpp"
#include "flat_row.hpp"
#include "fwd_row_by_row.hpp"
#include "progress.hpp"

namespace veldra {

namespace detail {

// Groups of working rows keyed by block key. A hash map: every sweep looks up each block it
// reduces and each row it hands on, and only the result needs the keys in order.
template <class C>
using FlatGroups = std::unordered_map<IntegralId, std::vector<WorkingRow<C>>>;

// The keys of the groups that satisfy keep, largest first.
template <class C, class Keep>
std::vector<IntegralId> keys_where(const FlatGroups<C>& groups, const Keep& keep) {
    std::vector<IntegralId> keys;
    for (const auto& [key, rows] : groups)
        if (keep(rows)) keys.push_back(key);
    std::sort(keys.begin(), keys.end(), std::greater<>());
    return keys;
}

// Appends the row to the group of its smallest id; a row without entries belongs to no group.
// A row that becomes the first of its group is the pivot from now on.
template <Coefficient C>
std::vector<WorkingRow<C>>* add_to_group(FlatGroups<C>& groups, WorkingRow<C>&& row) {
    if (row.entries.empty()) return nullptr;
    auto& group = groups[row.entries.front().first];
    group.push_back(std::move(row));
    if (group.size() == 1) make_pivot(group.front());
    return &group;
}

// Keeps rows[0] as the pivot, eliminates key from the others by means of it and appends the
// survivors to out, in order. rows is left holding the pivot alone.
template <Coefficient C>
void reduce_block(IntegralId key, std::vector<WorkingRow<C>>& rows, std::vector<WorkingRow<C>>& out,
                  FlatRow<C>& scratch) {
    for (std::size_t i = 1; i < rows.size(); ++i) {
        WorkingRow<C>& row = rows[i];
        const Elimination done = combine(key, PivotEntries<C>(rows.front().entries), row, scratch);
        if (done == Elimination::cancelled) continue;
        if (done == Elimination::reduced) settle_reduced(row);
        out.push_back(std::move(row));
    }
    rows.resize(1);
}

// Keys of the groups that hold two or more rows, largest first.
template <class C>
std::vector<IntegralId> multi_keys(const FlatGroups<C>& groups) {
    return keys_where(groups, [](const auto& rows) { return rows.size() >= 2; });
}

// The first sweep runs over the blocks exactly as given (keys unchecked, empty blocks, repeated
// keys) and appends everything it saw to pool, in the order in which it is regrouped. Returns the
// number of blocks it reduced.
template <Coefficient C>
std::int32_t first_sweep(BlockList<C>& blocks, std::vector<WorkingRow<C>>& pool, FlatRow<C>& scratch) {
    std::int32_t reduced = 0;
    for (auto& [key, equations] : blocks) {
        std::vector<WorkingRow<C>> rows;
        rows.reserve(equations.size());
        for (auto& equation : equations) rows.emplace_back().entries = to_flat(std::move(equation));
        if (rows.empty()) continue;
        if (rows.size() == 1) {
            pool.push_back(std::move(rows.front()));
            continue;
        }
        ++reduced;
        std::vector<WorkingRow<C>> handed_on;
        reduce_block(key, rows, handed_on, scratch);
        pool.push_back(std::move(rows.front()));
        std::move(handed_on.begin(), handed_on.end(), std::back_inserter(pool));
    }
    return reduced;
}

// How many blocks ahead a sweep fetches the rows it will reduce. The rows lie scattered in memory
// and a block's own work is small, so without it the sweep mostly waits for memory. The list of
// a block's rows is fetched twice as far ahead, so that it is at hand when its rows are fetched.
inline constexpr std::size_t block_lookahead = 4;

template <class C>
void prefetch_ahead(const std::vector<std::vector<WorkingRow<C>>*>& blocks, std::size_t j) {
    if (j + 2 * block_lookahead < blocks.size()) __builtin_prefetch(blocks[j + 2 * block_lookahead]->data());
    if (j + block_lookahead >= blocks.size()) return;
    for (const WorkingRow<C>& row : *blocks[j + block_lookahead]) __builtin_prefetch(row.entries.data());
}

// Room, in rows, that a group keeps after it is reduced: later sweeps may hand it a few rows more,
// and a group whose room is all given back grows it again (the sweeps took a fifth longer on the
// double box when every group gave it back).
inline constexpr std::size_t kept_room = 8;

// A group keeps its first row to the end, and with it the room of every row that went through it,
// which past kept_room is given back.
template <class C>
void release_room(std::vector<WorkingRow<C>>& group) {
    if (group.capacity() > kept_room) group.shrink_to_fit();
}

// A later sweep over well-formed groups. Blocks of one sweep are independent, and everything a
// block hands on has a smallest id above its key, so it lands behind the first row of its new
// group. Regrouping the whole pool therefore equals truncating the reduced blocks to their pivots
// and appending the handed-on rows in sweep order; blocks left single are untouched. Returns the
// keys that hold two or more rows afterwards, largest first.
template <Coefficient C>
std::vector<IntegralId> later_sweep(const std::vector<IntegralId>& keys, FlatGroups<C>& groups,
                                    FlatRow<C>& scratch) {
    std::vector<std::vector<WorkingRow<C>>*> blocks;
    blocks.reserve(keys.size());
    for (IntegralId key : keys) blocks.push_back(&groups.find(key)->second);
    std::vector<WorkingRow<C>> handed_on;
    for (std::size_t j = 0; j < blocks.size(); ++j) {
        prefetch_ahead(blocks, j);
        reduce_block(keys[j], *blocks[j], handed_on, scratch);
        release_room(*blocks[j]);
    }

    std::vector<IntegralId> next;
    for (auto& row : handed_on) {
        const IntegralId key = row.entries.front().first;
        if (add_to_group(groups, std::move(row))->size() == 2) next.push_back(key);
    }
    std::sort(next.begin(), next.end(), std::greater<>());
    return next;
}

} // namespace detail

// Returns one row (key, first equation) per final block, in descending pivot order. A sweep hands
// every block of two or more equations to the replacement step and regroups the results; the pass
// stops after a sweep that found no such block. With verbose, writes one "Blocks left" line per
// sweep and a newline at the end. Throws what the replacement step throws. Without progress lines
// the sweeps after the first are not needed as such, and their rows are computed row by row,
// which tells report ("forward elimination", rows settled, rows).
template <Coefficient C, class Report = progress::NoReport>
RowList<C> gauss_fwd_elim(BlockList<C> blocked_ibps, bool verbose, const Report& report = {}) {
    const auto total = static_cast<std::int32_t>(blocked_ibps.size());
    std::vector<detail::WorkingRow<C>> pool;
    FlatRow<C> scratch;
    const std::int32_t reduced = detail::first_sweep(blocked_ibps, pool, scratch);
    blocked_ibps.clear();
    if (!verbose) return detail::eliminate_row_by_row(std::move(pool), reduced > 0, scratch, report);

    progress::blocks_left(reduced, total);
    detail::FlatGroups<C> groups;
    for (auto& row : pool) detail::add_to_group(groups, std::move(row));
    pool.clear();

    if (reduced > 0) {
        for (auto keys = detail::multi_keys(groups);;) {
            const auto count = static_cast<std::int32_t>(keys.size());
            if (count > 0) keys = detail::later_sweep(keys, groups, scratch);
            progress::blocks_left(count, total);
            if (count == 0) break;
        }
    }

    RowList<C> rows;
    rows.reserve(groups.size());
    for (IntegralId key : detail::keys_where(groups, [](const auto&) { return true; }))
        rows.emplace_back(key, detail::to_equation(std::move(groups.find(key)->second.front().entries)));
    progress::newline();
    return rows;
}

} // namespace veldra
