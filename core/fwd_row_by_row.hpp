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
//
// Paths are compared by rank. Rows that arrive together may have long equal paths (each of many
// rows reduced by one first row after another, a cascade), and comparing them key by key costs
// their length each time; so paths are kept as a tree, shared where rows went through the same
// groups, and at the start of a sweep, when every path of its length is made, they are ranked once.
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
#include "progress.hpp"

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

// The paths of the rows, kept as a tree by number of steps (depth), one step per sweep after the
// first: a step is the key of the group where the row was reduced and the path it extends. Rows
// that go through the same groups share steps, so a path is one index, however long it is.
struct PathStep {
    std::uint32_t before;  // index of the path at the depth below
    IntegralId key;
};

struct PathTree {
    std::vector<std::vector<PathStep>> steps;  // by depth; depth 0 is the empty path alone
    // By depth, once no more paths of that depth can arise: equal ranks for equal paths, and of
    // two paths, the smaller rank for the one handed on first.
    std::vector<std::vector<std::uint32_t>> ranks{{0}};
};

// The index at depth + 1 of path, at depth, followed by key. A path equal to the last one made at
// that depth is that one: rows that went through one group in one sweep come one after the other.
inline std::uint32_t extend(PathTree& tree, std::size_t depth, std::uint32_t path, IntegralId key) {
    if (tree.steps.size() <= depth + 1) tree.steps.resize(depth + 2);
    std::vector<PathStep>& steps = tree.steps[depth + 1];
    if (steps.empty() || steps.back().before != path || steps.back().key != key) steps.push_back({path, key});
    return static_cast<std::uint32_t>(steps.size() - 1);
}

// Ranks the paths of depth > 0 once all of them are made, from their last keys, larger first,
// and then the ranks of the paths they extend; this is comparing the keys latest first. Their
// steps and the ranks below are not needed any more and are given back.
inline void rank_paths(PathTree& tree, std::size_t depth) {
    if (tree.steps.size() <= depth) tree.steps.resize(depth + 1);
    tree.ranks.resize(depth + 1);
    std::vector<PathStep>& steps = tree.steps[depth];
    const std::vector<std::uint32_t>& below = tree.ranks[depth - 1];
    std::vector<std::pair<std::uint64_t, std::uint32_t>> order(steps.size());
    for (std::uint32_t i = 0; i < steps.size(); ++i) {
        // Keys are ranks of ids, never negative, so ~key orders them largest first.
        const auto key = static_cast<std::uint64_t>(~static_cast<std::uint32_t>(steps[i].key));
        order[i] = {key << 32 | below[steps[i].before], i};
    }
    std::sort(order.begin(), order.end());
    std::vector<std::uint32_t>& ranks = tree.ranks[depth];
    ranks.resize(order.size());
    std::uint32_t rank = 0;
    for (std::size_t i = 0; i < order.size(); ++i) {
        if (i > 0 && order[i].first != order[i - 1].first) ++rank;
        ranks[order[i].second] = rank;
    }
    // Assigning {} would keep the storage.
    steps = std::vector<PathStep>();
    tree.ranks[depth - 1] = std::vector<std::uint32_t>();
}

// A row waiting at the group of its smallest id, with its path, of depth two less than the sweep.
struct Arrival {
    IntegralId group;
    std::uint32_t row;
    std::uint32_t path;
};

// Of two rows that arrive at one group in one sweep, whether a was handed on before b; ranks are
// those of the paths of that sweep.
inline bool handed_on_before(Arrival a, Arrival b, const std::vector<std::uint32_t>& ranks) {
    if (ranks[a.path] != ranks[b.path]) return ranks[a.path] < ranks[b.path];
    return a.row < b.row;
}

// The rows of gauss_fwd_elim after its first sweep, given the pool in regrouping order.
// later_sweeps is false when the first sweep reduced nothing, which ends the pass. Tells report
// ("forward elimination", rows settled, rows): a row is settled once it is a group's first row,
// cancels or is left out, and every row is in the end.
template <Coefficient C, class Report = progress::NoReport>
RowList<C> eliminate_row_by_row(std::vector<WorkingRow<C>> rows, bool later_sweeps, FlatRow<C>& scratch,
                                const Report& report = {}) {
    const std::size_t n_rows = rows.size();
    std::size_t settled = 0;
    const auto settle = [&] { report("forward elimination", ++settled, n_rows); };
    report("forward elimination", 0, n_rows);
    const std::vector<IntegralId> ids = rank_row_ids(rows);
    FirstRows<C> firsts(ids.size());
    const auto become_first = [&](IntegralId group, WorkingRow<C>& row) {
        make_pivot(row);
        firsts.add(group, std::move(row.entries));
        row = {};
        settle();
    };

    // Rows waiting, by the sweep they arrived for; a reduction always moves a row to a later one.
    std::vector<std::vector<Arrival>> waiting(3);
    const auto wait = [&waiting](std::size_t sweep, Arrival arrival) {
        if (waiting.size() <= sweep) waiting.resize(sweep + 1);
        waiting[sweep].push_back(arrival);
    };

    // The paths of the waiting rows, and the keys of the groups where the row being reduced has
    // been reduced since it last waited, in a buffer that keeps its storage from row to row.
    PathTree paths;
    std::vector<IntegralId> keys;
    // Reduces the arriving row, which is at its group in the sweep, until it cancels or reaches a
    // group without a first row, where it waits with its path made longer by the keys it passed.
    const auto reduce_onwards = [&](std::size_t sweep, Arrival arrival) {
        WorkingRow<C>& row = rows[arrival.row];
        IntegralId group = arrival.group;
        keys.clear();
        for (;;) {
            // The row's next smallest id is mostly the group it reaches next.
            if (row.entries.size() > 1) firsts.prefetch(row.entries[1].first);
            if (combine(group, firsts.of(group), row, scratch) == Elimination::cancelled) {
                row = {};
                settle();
                return;
            }
            settle_reduced(row);
            keys.push_back(group);
            group = row.entries.front().first;
            if (!firsts.has(group)) break;
        }
        std::uint32_t path = arrival.path;
        for (std::size_t depth = sweep - 2; IntegralId key : keys) path = extend(paths, depth++, path, key);
        wait(sweep + keys.size(), {group, arrival.row, path});
    };

    for (std::uint32_t k = 0; k < rows.size(); ++k) {
        if (rows[k].entries.empty()) {
            settle();
            continue;
        }
        const IntegralId group = rows[k].entries.front().first;
        if (!firsts.has(group))
            become_first(group, rows[k]);
        else if (later_sweeps)
            wait(2, {group, k, 0});
        else
            settle();  // left out: the pass ended with the first sweep
    }

    for (std::size_t sweep = 2; sweep < waiting.size(); ++sweep) {
        // Every path of this sweep's depth is made: rows reduced from now on are in this sweep or later.
        if (sweep > 2) rank_paths(paths, sweep - 2);
        const std::vector<std::uint32_t>& ranks = paths.ranks[sweep - 2];
        std::vector<Arrival> arrivals = std::move(waiting[sweep]);
        std::sort(arrivals.begin(), arrivals.end(), [](Arrival a, Arrival b) { return a.group < b.group; });
        for (auto run = arrivals.begin(); run != arrivals.end();) {
            const IntegralId group = run->group;
            const auto end = std::find_if(run, arrivals.end(), [group](Arrival a) { return a.group != group; });
            if (!firsts.has(group)) {
                // Of the rows that arrive together, the one handed on first becomes the group's first.
                std::iter_swap(run, std::min_element(run, end, [&ranks](Arrival a, Arrival b) {
                                   return handed_on_before(a, b, ranks);
                               }));
                become_first(group, rows[run->row]);
                ++run;
            }
            for (; run != end; ++run) reduce_onwards(sweep, *run);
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
