// Equations over the field in one contiguous form: the form in which veldra_num reads its
// arguments, solves without progress lines and writes its results.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <utility>
#include <vector>

#include "../core/containers.hpp"
#include "field_elem.hpp"

namespace veldra::ff {

// One equation's entries as an id-ascending run of (id, value).
struct Entry {
    IntegralId id;
    FieldElem value;
};

// A list of equations: equation k is entries[starts[k] .. starts[k + 1]), ids strictly ascending,
// no zero values.
struct FlatSystem {
    std::vector<std::size_t> starts{0};
    std::vector<Entry> entries;

    std::size_t size() const { return starts.size() - 1; }
    std::span<const Entry> operator[](std::size_t k) const {
        return {entries.data() + starts[k], entries.data() + starts[k + 1]};
    }
    // Closes the equation made of the entries appended since the last one was closed.
    void close_equation() { starts.push_back(entries.size()); }
    void append(std::span<const Entry> equation) {
        entries.insert(entries.end(), equation.begin(), equation.end());
        close_equation();
    }
};

// (key, equations) per block, as grouping returns them; block b holds equations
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

// The field value of an int; zero when the int is a multiple of the prime, and such an entry is no
// term of its equation.
inline void append_reduced(std::vector<Entry>& entries, IntegralId id, std::int32_t value) {
    const FieldElem reduced = from_int(value);
    if (!is_zero(reduced)) entries.push_back({id, reduced});
}

// Sorts the entries appended since `from` by id; their ids are distinct.
inline void sort_equation(std::vector<Entry>& entries, std::size_t from) {
    std::sort(entries.begin() + static_cast<std::ptrdiff_t>(from), entries.end(),
              [](const Entry& a, const Entry& b) { return a.id < b.id; });
}

// Groups as ibps_to_blocks does: one block per smallest id, largest key first, equations in input
// order within a block, empty equations left out.
inline FlatBlocks group_by_smallest_id(const FlatSystem& system) {
    // One sortable word per equation: the key in descending order above the equation's index, so
    // that equal keys keep their input order.
    std::vector<std::uint64_t> order;
    order.reserve(system.size());
    for (std::size_t k = 0; k < system.size(); ++k) {
        if (system[k].empty()) continue;
        const auto descending =
            static_cast<std::uint32_t>(std::int64_t{std::numeric_limits<std::int32_t>::max()} - system[k].front().id);
        order.push_back(std::uint64_t{descending} << 32 | k);
    }
    std::sort(order.begin(), order.end());
    FlatBlocks blocks;
    blocks.equations.entries.reserve(system.entries.size());
    blocks.equations.starts.reserve(order.size() + 1);
    for (std::uint64_t word : order) {
        const auto equation = system[static_cast<std::uint32_t>(word)];
        const IntegralId key = equation.front().id;
        if (blocks.keys.empty() || blocks.keys.back() != key) {
            if (!blocks.keys.empty()) blocks.block_starts.push_back(blocks.equations.size());
            blocks.keys.push_back(key);
        }
        blocks.equations.append(equation);
    }
    if (!blocks.keys.empty()) blocks.block_starts.push_back(blocks.equations.size());
    return blocks;
}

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
