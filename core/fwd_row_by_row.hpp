// Forward elimination after its first sweep, computed row by row: the rows of the sweeps, with
// each row reduced through to its end while it is in the cache, instead of once per sweep across
// the whole pool, cold every time.
//
// Why the order of the work may change. In a later sweep every row that is not the first of its
// group is reduced once, by that first row, which never changes once it is first. So a row's
// values depend only on the first rows of the groups it passes through, and rows meet only in
// which of them becomes the first of a group: the one that arrives in the earliest sweep, and
// among rows that arrive in the same sweep, the one handed on first. A sweep hands rows on block
// by block, largest key first, and within a block in the order the rows arrived there, that is,
// the order they were handed on in the sweep before; the first sweep's regrouping starts it. So of
// two rows arriving at a group in one sweep, the first is the one whose keys in the sweeps before,
// latest first, are the larger at the first place they differ, or, if none differs, the one that
// stood earlier in the first regrouping.
//
// The schedule: rows wait by the sweep they arrived for, and the sweeps are taken in turn. A row at
// a group that has a first row is reduced, and goes on being reduced while it arrives at groups
// that have one already, which no row still waiting can take from them. At a group without one it
// waits again, for a later sweep. Of the rows that arrive at a group without a first row in one
// sweep, the one handed on first becomes the group's first, and the others are reduced by it.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <span>
#include <unordered_map>
#include <utility>
#include <vector>

#include "coefficient.hpp"
#include "containers.hpp"
#include "flat_row.hpp"
#include "id_ranks.hpp"

namespace veldra::detail {

// Ranks the ids of the rows in place (id_ranks.hpp), so that groups are found by index; returns
// the ids by rank. Reduction only brings in ids of other rows, so the ranks cover every row yet to
// come.
template <class C>
std::vector<IntegralId> rank_row_ids(std::vector<WorkingRow<C>>& rows) {
    return rank_ids([&rows](const auto& visit) {
        for (auto& row : rows)
            for (auto& entry : row.entries) visit(entry.first);
    });
}

// The first rows of the groups by group index, their entries side by side in the order in which
// they became first: a row mostly passes groups of neighbouring ids, whose first rows then share
// the cache lines and pages it has just read.
template <class C>
class FirstRows {
public:
    explicit FirstRows(std::size_t groups) : spans_(groups) {}

    bool has(IntegralId group) const { return spans_[static_cast<std::size_t>(group)].size != 0; }

    PivotEntries<C> of(IntegralId group) const {
        const Span span = spans_[static_cast<std::size_t>(group)];
        return {entries_.data() + span.begin, span.size};
    }

    // Starts reading a group's first row into the cache.
    void prefetch(IntegralId group) const {
        const Span span = spans_[static_cast<std::size_t>(group)];
        __builtin_prefetch(entries_.data() + span.begin);
    }

    // The entries of a group's first row as it stands, for moving out once the elimination is over.
    std::span<FlatEntry<C>> entries_of(IntegralId group) {
        if (const auto original = originals_.find(group); original != originals_.end()) return original->second;
        const Span span = spans_[static_cast<std::size_t>(group)];
        return {entries_.data() + span.begin, span.size};
    }

    // Where the kind allows it, eliminations read a normalised copy of a row, which spares them
    // the division by its first coefficient; the row itself is kept aside as the result.
    void add(IntegralId group, FlatRow<C>&& row) {
        spans_[static_cast<std::size_t>(group)] = {entries_.size(), row.size()};
        if (!is_one(row.front().second) && can_reduce_by_normalized(std::as_const(row))) {
            FlatRow<C> normalized = row;
            normalize_row(normalized);
            std::move(normalized.begin(), normalized.end(), std::back_inserter(entries_));
            originals_.emplace(group, std::move(row));
            return;
        }
        std::move(row.begin(), row.end(), std::back_inserter(entries_));
    }

private:
    struct Span {
        std::size_t begin = 0;
        std::size_t size = 0;  // no first row yet: a first row has entries
    };
    std::vector<Span> spans_;
    FlatRow<C> entries_;
    std::unordered_map<IntegralId, FlatRow<C>> originals_;
};

// A row waiting at the group of its smallest id.
struct Arrival {
    IntegralId group;
    std::uint32_t row;
};

// The keys of the groups where each row was reduced, one per sweep after the first.
using Paths = std::vector<std::vector<IntegralId>>;

// Of two rows that arrive at one group in one sweep, and so have paths of equal length, whether a
// was handed on before b.
inline bool handed_on_before(std::uint32_t a, std::uint32_t b, const Paths& paths) {
    const auto differ = std::mismatch(paths[a].rbegin(), paths[a].rend(), paths[b].rbegin());
    if (differ.first != paths[a].rend()) return *differ.first > *differ.second;
    return a < b;
}

// The rows of gauss_fwd_elim after its first sweep, given the pool in regrouping order.
// later_sweeps is false when the first sweep reduced nothing, which ends the pass.
template <Coefficient C>
RowList<C> eliminate_row_by_row(std::vector<WorkingRow<C>> rows, bool later_sweeps, FlatRow<C>& scratch) {
    const std::vector<IntegralId> ids = rank_row_ids(rows);
    FirstRows<C> firsts(ids.size());
    const auto become_first = [&](IntegralId group, WorkingRow<C>& row) {
        make_pivot(row);
        firsts.add(group, std::move(row.entries));
        row = {};
    };

    // Rows waiting, by the sweep they arrived for; a reduction always moves a row to a later one.
    std::vector<std::vector<Arrival>> waiting(3);
    const auto wait = [&waiting](std::size_t sweep, Arrival arrival) {
        if (waiting.size() <= sweep) waiting.resize(sweep + 1);
        waiting[sweep].push_back(arrival);
    };

    // A row that waits keeps its path here; the row being reduced has its path in `path`, which
    // keeps its storage from row to row.
    Paths paths(rows.size());
    std::vector<IntegralId> path;
    // Reduces row k, which is at the group in the sweep, until it cancels or reaches a group
    // without a first row, where it waits.
    const auto reduce_onwards = [&](std::size_t sweep, IntegralId group, std::uint32_t k) {
        WorkingRow<C>& row = rows[k];
        path.assign(paths[k].begin(), paths[k].end());
        paths[k] = {};
        for (;;) {
            // The row's next smallest id is mostly the group it reaches next.
            if (row.entries.size() > 1) firsts.prefetch(row.entries[1].first);
            if (combine(group, firsts.of(group), row, scratch) == Elimination::cancelled) {
                row = {};
                break;
            }
            settle_reduced(row);
            path.push_back(group);
            ++sweep;
            group = row.entries.front().first;
            if (!firsts.has(group)) {
                paths[k].assign(path.begin(), path.end());
                wait(sweep, {group, k});
                break;
            }
        }
        path.clear();
    };

    for (std::uint32_t k = 0; k < rows.size(); ++k) {
        if (rows[k].entries.empty()) continue;
        const IntegralId group = rows[k].entries.front().first;
        if (!firsts.has(group))
            become_first(group, rows[k]);
        else if (later_sweeps)
            wait(2, {group, k});
    }

    for (std::size_t sweep = 2; sweep < waiting.size(); ++sweep) {
        std::vector<Arrival> arrivals = std::move(waiting[sweep]);
        std::sort(arrivals.begin(), arrivals.end(), [](Arrival a, Arrival b) { return a.group < b.group; });
        for (auto run = arrivals.begin(); run != arrivals.end();) {
            const IntegralId group = run->group;
            const auto end = std::find_if(run, arrivals.end(), [group](Arrival a) { return a.group != group; });
            if (!firsts.has(group)) {
                // Of the rows that arrive together, the one handed on first becomes the group's first.
                std::iter_swap(run, std::min_element(run, end, [&paths](Arrival a, Arrival b) {
                                   return handed_on_before(a.row, b.row, paths);
                               }));
                become_first(group, rows[run->row]);
                paths[run->row] = {};
                ++run;
            }
            for (; run != end; ++run) reduce_onwards(sweep, group, run->row);
        }
    }

    RowList<C> result;
    for (std::size_t group = ids.size(); group-- > 0;) {
        if (!firsts.has(static_cast<IntegralId>(group))) continue;
        Equation<C> equation;
        for (auto& [rank, coefficient] : firsts.entries_of(static_cast<IntegralId>(group)))
            equation.emplace_hint(equation.end(), ids[static_cast<std::size_t>(rank)], std::move(coefficient));
        result.emplace_back(ids[group], std::move(equation));
    }
    return result;
}

} // namespace veldra::detail
