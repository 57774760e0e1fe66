// A working form of an equation for forward elimination: entries in a vector sorted by id. The
// elimination changes the pivot's few entries in place, or merges two sorted rows into a fresh
// one when every entry is multiplied, which walks contiguous memory instead of tree nodes; the
// values computed are exactly those of the replacement step on an Equation.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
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

// The entry of id in a sorted row, or row.end(). In forward elimination the id sought is mostly
// the row's first, which spares the search.
template <class Row>
auto find_id(Row& row, IntegralId id) {
    if (!row.empty() && row.front().first == id) return row.begin();
    auto at = std::lower_bound(row.begin(), row.end(), id,
                               [](const auto& entry, IntegralId x) { return entry.first < x; });
    return at != row.end() && at->first == id ? at : row.end();
}

// A pivot's entries, wherever they are kept.
template <class C>
using PivotEntries = std::span<const FlatEntry<C>>;

template <class Entry>
bool id_below(const Entry& entry, IntegralId x) {
    return entry.first < x;
}

// Puts entry where the sorted row wants it, before position at, by shifting the entries between
// at and the free slot `hole` one place towards the hole. Returns the entry's position.
template <class C>
std::size_t fill_hole(FlatRow<C>& row, std::size_t hole, std::size_t at, FlatEntry<C>&& entry) {
    const auto begin = row.begin();
    if (at > hole) {
        std::move(begin + static_cast<std::ptrdiff_t>(hole) + 1, begin + static_cast<std::ptrdiff_t>(at),
                  begin + static_cast<std::ptrdiff_t>(hole));
        --at;
    } else {
        std::move_backward(begin + static_cast<std::ptrdiff_t>(at), begin + static_cast<std::ptrdiff_t>(hole),
                           begin + static_cast<std::ptrdiff_t>(hole) + 1);
    }
    row[at] = std::move(entry);
    return at;
}

// row := row - ci*pivot without v, for c0 = 1, where row[hole] is v's entry, whose coefficient
// the caller has taken: the row's own entries stay as they are, so only the pivot's few entries
// are looked up and changed in place. The first new entry fills v's place by shifting the entries
// between them only, and without one the place is erased at the end; the row is not rebuilt.
template <Coefficient C>
void subtract_in_place(IntegralId v, const C& ci, PivotEntries<C> pivot, FlatRow<C>& row, std::size_t hole,
                       C& work) {
    bool open = true;
    std::size_t from = 0;
    for (const auto& [x, a] : pivot) {
        if (x == v) continue;
        const auto r = std::lower_bound(row.begin() + static_cast<std::ptrdiff_t>(from), row.end(), x,
                                        id_below<FlatEntry<C>>);
        const auto at = static_cast<std::size_t>(r - row.begin());
        if (r != row.end() && r->first == x) {
            subtract_product(r->second, ci, a, work);
            if (!is_zero(r->second)) {
                from = at + 1;
                continue;
            }
            row.erase(r);
            if (open && at < hole) --hole;
            from = at;
        } else if (open) {
            from = fill_hole(row, hole, at, {x, negated_product(ci, a)}) + 1;
            open = false;
        } else {
            row.insert(r, {x, negated_product(ci, a)});
            from = at + 1;
        }
    }
    if (open) row.erase(row.begin() + static_cast<std::ptrdiff_t>(hole));
}

// row := c0*row - ci*pivot without v, merged into scratch and swapped in. The entry of v is
// stepped over, sparing the shift of an erase.
template <Coefficient C>
void combine_by_merge(IntegralId v, const C& c0, const C& ci, PivotEntries<C> pivot, FlatRow<C>& row,
                      FlatRow<C>& scratch, C& work) {
    scratch.clear();
    auto r = row.begin();
    auto take_row_entries_below = [&](std::int64_t bound) {
        for (; r != row.end() && r->first < bound; ++r) {
            if (r->first == v) continue;
            multiply_by(r->second, c0);
            scratch.emplace_back(r->first, std::move(r->second));
        }
    };
    for (const auto& [x, a] : pivot) {
        if (x == v) continue;
        take_row_entries_below(x);
        if (r != row.end() && r->first == x) {
            multiply_by(r->second, c0);
            subtract_product(r->second, ci, a, work);
            if (!is_zero(r->second)) scratch.emplace_back(x, std::move(r->second));
            ++r;
        } else {
            scratch.emplace_back(x, negated_product(ci, a));
        }
    }
    take_row_entries_below(std::numeric_limits<std::int64_t>::max());
    row.swap(scratch);
}

// A row of forward elimination. Its value is entries, negated while `negated` is set: an
// elimination whose multiplier of the row is -1 flips the flag instead of every entry, so that
// it changes only the pivot's few entries. The flag is applied before the row is normalised or
// seen.
template <class C>
struct WorkingRow {
    FlatRow<C> entries;
    bool negated = false;
    bool owes_normalisation = false;
};

// Gives the row its sign, which its entries then carry themselves.
template <Coefficient C>
void apply_sign(WorkingRow<C>& row) {
    if (!row.negated) return;
    for (auto& entry : row.entries) negate(entry.second);
    row.negated = false;
}

template <Coefficient C>
void normalize_now(WorkingRow<C>& row) {
    apply_sign(row);
    normalize_row(row.entries);
    row.owes_normalisation = false;
}

// A reduced row is normalised at once unless its kind allows to put that off (can_defer_normalize).
template <Coefficient C>
void settle_reduced(WorkingRow<C>& row) {
    row.owes_normalisation = can_defer_normalize(std::as_const(row.entries));
    if (!row.owes_normalisation) normalize_now(row);
}

// A row that becomes the first of its group is seen: it is the pivot from then on and the final
// row, so it gets its sign and, if that was put off, its normalisation now. A row behind it is
// reduced again, which makes what was put off unobservable.
template <Coefficient C>
void make_pivot(WorkingRow<C>& row) {
    if (row.owes_normalisation) normalize_now(row);
    apply_sign(row);
}

// As eliminate on Equations, row := c0*row - ci*pivot with v dropped, but not normalised: the
// caller normalises a reduced row, now or once it is seen. The arithmetic runs on the entries
// as stored: with s the row's sign, c0*(s*entries) - (s*ci)*pivot is s*(c0*entries - ci*pivot),
// and a multiplier -1 becomes a flip of s. scratch is working storage that keeps its capacity
// between calls.
template <Coefficient C>
Elimination combine(IntegralId v, PivotEntries<C> pivot, WorkingRow<C>& row, FlatRow<C>& scratch) {
    FlatRow<C>& entries = row.entries;
    const auto at_v = find_id(entries, v);
    if (at_v == entries.end()) return Elimination::absent;
    const auto pivot_v = find_id(pivot, v);
    if (pivot_v == pivot.end()) throw std::out_of_range("map::at");
    C ci = std::move(at_v->second);
    C reduced_c0;
    const C& c0 = divide_common_factor(pivot_v->second, ci, reduced_c0) ? reduced_c0 : pivot_v->second;
    C work;
    if (is_one(c0) || is_minus_one(c0)) {
        if (is_minus_one(c0)) {
            row.negated = !row.negated;
            negate(ci);
        }
        subtract_in_place(v, ci, pivot, entries, static_cast<std::size_t>(at_v - entries.begin()), work);
    } else {
        combine_by_merge(v, c0, ci, pivot, entries, scratch, work);
    }
    return entries.empty() ? Elimination::cancelled : Elimination::reduced;
}

} // namespace detail

} // namespace veldra
