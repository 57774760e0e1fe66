// Equations over the field in one contiguous form: the form in which veldra_num reads its
// arguments, solves without progress lines and writes its results.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <numeric>
#include <span>
#include <utility>
#include <vector>

#include "../core/containers.hpp"
#include "../core/flat_equations.hpp"
#include "field_elem.hpp"

namespace veldra::ff {

// One equation's entries as an id-ascending run of (id, value).
using Entry = IdValue<FieldElem>;

// A list of equations: equation k is entries[starts[k] .. starts[k + 1]), ids strictly ascending,
// no zero values.
using FlatSystem = FlatEquations<FieldElem>;

// (key, equations) per block, as gauss_fwd_elim takes them; block b holds equations
// [block_starts[b], block_starts[b + 1]) of equations.
struct FlatBlocks {
    std::vector<IntegralId> keys;
    std::vector<std::size_t> block_starts{0};
    FlatSystem equations;
};

// (pivot, equation) per row; row k's equation is equations[k].
struct FlatRows {
    std::vector<IntegralId> pivots;
    FlatSystem equations;
};

// Appends the entry of an int; none when the int is a multiple of the prime: a zero is no term of
// its equation.
inline void append_reduced(std::vector<Entry>& entries, IntegralId id, std::int32_t value) {
    const FieldElem reduced = from_int(value);
    if (!is_zero(reduced)) entries.push_back({id, reduced});
}

// Sorts the entries appended since `from` by id; their ids are distinct.
inline void sort_equation(std::vector<Entry>& entries, std::size_t from) {
    const std::span<Entry> equation(entries.data() + from, entries.size() - from);
    // Most equations are short, and a short run of distinct ids sorts faster by rank, the count of
    // smaller ids, than by comparisons whose branches the processor cannot predict.
    constexpr std::size_t most_by_rank = 16;
    if (equation.size() > most_by_rank) {
        std::sort(equation.begin(), equation.end(), [](const Entry& a, const Entry& b) { return a.id < b.id; });
        return;
    }
    std::array<Entry, most_by_rank> sorted;
    for (const Entry& entry : equation) {
        std::size_t rank = 0;
        for (const Entry& other : equation) rank += other.id < entry.id;
        sorted[rank] = entry;
    }
    std::copy_n(sorted.begin(), equation.size(), equation.begin());
}

// How ibps_to_blocks groups a system, its equations left where they are: block b has key keys[b]
// and the equations order[i] of the system for i in [block_starts[b], block_starts[b + 1]).
struct Grouping {
    std::vector<IntegralId> keys;
    std::vector<std::size_t> block_starts{0};
    std::vector<std::uint32_t> order;
};

// Sorts words by their upper 32 bits, keeping the order of words whose upper halves are equal: a
// radix sort, byte by byte, that skips a byte all the words share.
inline void stable_sort_by_upper_half(std::vector<std::uint64_t>& words) {
    std::vector<std::uint64_t> sorted(words.size());
    for (int shift = 32; shift < 64; shift += 8) {
        std::array<std::size_t, 257> starts{};
        for (std::uint64_t word : words) ++starts[(word >> shift & 0xff) + 1];
        if (std::find(starts.begin(), starts.end(), words.size()) != starts.end()) continue;
        std::partial_sum(starts.begin(), starts.end(), starts.begin());
        for (std::uint64_t word : words) sorted[starts[word >> shift & 0xff]++] = word;
        words.swap(sorted);
    }
}

// Groups as ibps_to_blocks does: one block per smallest id, largest key first, equations in input
// order within a block, empty equations left out.
inline Grouping group_by_smallest_id(const FlatSystem& system) {
    // One word per equation: the key in descending order above the equation's index, which the
    // stable sort keeps ascending among equal keys.
    constexpr std::int64_t largest = std::numeric_limits<std::int32_t>::max();
    std::vector<std::uint64_t> words;
    words.reserve(system.size());
    for (std::size_t k = 0; k < system.size(); ++k) {
        if (system[k].empty()) continue;
        const auto descending = static_cast<std::uint32_t>(largest - system[k].front().id);
        words.push_back(std::uint64_t{descending} << 32 | k);
    }
    stable_sort_by_upper_half(words);
    Grouping grouping;
    grouping.order.reserve(words.size());
    for (std::uint64_t word : words) {
        const auto k = static_cast<std::uint32_t>(word);
        const auto key = static_cast<IntegralId>(largest - static_cast<std::int64_t>(word >> 32));
        if (grouping.keys.empty() || grouping.keys.back() != key) {
            if (!grouping.keys.empty()) grouping.block_starts.push_back(grouping.order.size());
            grouping.keys.push_back(key);
        }
        grouping.order.push_back(k);
    }
    if (!grouping.keys.empty()) grouping.block_starts.push_back(grouping.order.size());
    return grouping;
}

// A system with its grouping, as ibps_to_blocks returns it.
struct GroupedSystem {
    FlatSystem system;
    Grouping grouping;
};

// Between the flat form and the core's containers.
inline Equation<FieldElem> to_equation(std::span<const Entry> entries) {
    Equation<FieldElem> equation;
    for (const Entry& entry : entries) equation.emplace_hint(equation.end(), entry.id, entry.value);
    return equation;
}

inline EquationSystem<FieldElem> to_equations(const FlatSystem& system) {
    EquationSystem<FieldElem> equations;
    equations.reserve(system.size());
    for (std::size_t k = 0; k < system.size(); ++k) equations.push_back(to_equation(system[k]));
    return equations;
}

inline BlockList<FieldElem> to_block_list(const FlatBlocks& blocks) {
    BlockList<FieldElem> list;
    list.reserve(blocks.keys.size());
    for (std::size_t b = 0; b < blocks.keys.size(); ++b) {
        EquationSystem<FieldElem> equations;
        for (std::size_t k = blocks.block_starts[b]; k < blocks.block_starts[b + 1]; ++k)
            equations.push_back(to_equation(blocks.equations[k]));
        list.emplace_back(blocks.keys[b], std::move(equations));
    }
    return list;
}

inline RowList<FieldElem> to_row_list(const FlatRows& rows) {
    RowList<FieldElem> list;
    list.reserve(rows.pivots.size());
    for (std::size_t k = 0; k < rows.pivots.size(); ++k)
        list.emplace_back(rows.pivots[k], to_equation(rows.equations[k]));
    return list;
}

inline void append_equation(FlatSystem& system, const Equation<FieldElem>& equation) {
    for (const auto& [id, value] : equation) system.entries.push_back({id, value});
    system.close_equation();
}

inline FlatSystem to_flat(const EquationSystem<FieldElem>& equations) {
    FlatSystem system;
    for (const auto& equation : equations) append_equation(system, equation);
    return system;
}

inline FlatRows to_flat(const RowList<FieldElem>& list) {
    FlatRows rows;
    rows.pivots.reserve(list.size());
    for (const auto& [pivot, equation] : list) {
        rows.pivots.push_back(pivot);
        append_equation(rows.equations, equation);
    }
    return rows;
}

} // namespace veldra::ff
