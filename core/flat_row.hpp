// A working form of an equation for forward elimination: entries in a vector sorted by id. The
// elimination merges two sorted rows into a fresh one, which walks contiguous memory instead of
// tree nodes; the values computed are exactly those of the replacement step on an Equation.
#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <utility>
#include <vector>

#include "coefficient.hpp"
#include "containers.hpp"
#include "replace_sint.hpp"

namespace veldra {

namespace detail {

template <class C>
FlatRow<C> to_flat(Equation<C>&& equation) {
    FlatRow<C> row;
    row.reserve(equation.size());
    for (auto& [id, coefficient] : equation) row.emplace_back(id, std::move(coefficient));
    return row;
}

template <class C>
Equation<C> to_equation(FlatRow<C>&& row) {
    Equation<C> equation;
    for (auto& [id, coefficient] : row) equation.emplace_hint(equation.end(), id, std::move(coefficient));
    return equation;
}

// The entry of id in a sorted row, or row.end().
template <class Row>
auto find_id(Row& row, IntegralId id) {
    auto at = std::lower_bound(row.begin(), row.end(), id,
                               [](const auto& entry, IntegralId x) { return entry.first < x; });
    return at != row.end() && at->first == id ? at : row.end();
}

// As eliminate on Equations: row := c0*row - ci*pivot with v dropped, normalised. scratch is
// working storage that keeps its capacity between calls. The row's coefficients are updated in
// place and moved into scratch.
template <Coefficient C>
Elimination eliminate(IntegralId v, const FlatRow<C>& pivot, FlatRow<C>& row, FlatRow<C>& scratch) {
    const auto at_v = find_id(row, v);
    if (at_v == row.end()) return Elimination::absent;
    const auto pivot_v = find_id(pivot, v);
    if (pivot_v == pivot.end()) throw std::out_of_range("map::at");
    C ci = std::move(at_v->second);
    C reduced_c0;
    const C& c0 = divide_common_factor(pivot_v->second, ci, reduced_c0) ? reduced_c0 : pivot_v->second;
    const bool unit = is_one(c0);
    C work;

    // The entry of v stays in place and is stepped over, sparing the shift of an erase.
    scratch.clear();
    auto r = row.begin();
    auto take_row_entries_below = [&](std::int64_t bound) {
        for (; r != row.end() && r->first < bound; ++r) {
            if (r == at_v) continue;
            if (!unit) multiply_by(r->second, c0);
            scratch.emplace_back(r->first, std::move(r->second));
        }
    };
    for (const auto& [x, a] : pivot) {
        if (x == v) continue;
        take_row_entries_below(x);
        if (r != row.end() && r->first == x) {
            if (!unit) multiply_by(r->second, c0);
            subtract_product(r->second, ci, a, work);
            if (!is_zero(r->second)) scratch.emplace_back(x, std::move(r->second));
            ++r;
        } else {
            scratch.emplace_back(x, negated_product(ci, a));
        }
    }
    take_row_entries_below(std::numeric_limits<std::int64_t>::max());
    row.swap(scratch);

    if (row.empty()) return Elimination::cancelled;
    normalize_row(row);
    return Elimination::reduced;
}

} // namespace detail

} // namespace veldra
