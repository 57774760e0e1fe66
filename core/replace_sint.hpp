// Variable replacement: the fraction-free elimination step, the only place that does arithmetic.
#pragma once

#include <iterator>
#include <utility>

#include "coefficient.hpp"
#include "containers.hpp"

namespace veldra {

namespace detail {

enum class Elimination { absent, reduced, cancelled };

// The entry x of the row becomes c0*r - ci*a, removed when zero; entries of the pivot alone come in as
// -(ci*a), entries of the row alone become r*c0. Both maps ascend, so one merged walk visits every
// entry of the result once.
template <Coefficient C>
void combine_in_one_walk(IntegralId v, const C& c0, const C& ci, const Equation<C>& pivot, Equation<C>& row) {
    C work;
    auto r = row.begin();
    for (const auto& [x, a] : pivot) {
        if (x == v) continue;
        for (; r != row.end() && r->first < x; ++r) multiply_by(r->second, c0);
        if (r != row.end() && r->first == x) {
            multiply_by(r->second, c0);
            subtract_product(r->second, ci, a, work);
            r = is_zero(r->second) ? row.erase(r) : std::next(r);
        } else {
            row.emplace_hint(r, x, negated_product(ci, a));
        }
    }
    for (; r != row.end(); ++r) multiply_by(r->second, c0);
}

// The same combination for c0 = 1: the row's own entries stay as they are, so only the pivot's
// entries are looked up, which spares walking a long row.
template <Coefficient C>
void subtract_multiple(IntegralId v, const C& ci, const Equation<C>& pivot, Equation<C>& row) {
    C work;
    for (const auto& [x, a] : pivot) {
        if (x == v) continue;
        auto r = row.lower_bound(x);
        if (r == row.end() || r->first != x) {
            row.emplace_hint(r, x, negated_product(ci, a));
            continue;
        }
        subtract_product(r->second, ci, a, work);
        if (is_zero(r->second)) row.erase(r);
    }
}

// row := c0*row - ci*pivot without v, not normalised, where c0 and ci are the coefficients of v
// in pivot and row (after divide_common_factor). Returns absent (row untouched) when row has no
// entry for v, cancelled when nothing is left. Throws std::out_of_range ("map::at") when row
// contains v and pivot does not. pivot and row must be distinct objects.
template <Coefficient C>
Elimination reduce(IntegralId v, const Equation<C>& pivot, Equation<C>& row) {
    auto at_v = row.find(v);
    if (at_v == row.end()) return Elimination::absent;
    const C& pivot_c0 = pivot.at(v);
    C ci = std::move(at_v->second);
    row.erase(at_v);
    C reduced_c0;
    const C& c0 = divide_common_factor(pivot_c0, ci, reduced_c0) ? reduced_c0 : pivot_c0;

    if (is_one(c0))
        subtract_multiple(v, ci, pivot, row);
    else
        combine_in_one_walk(v, c0, ci, pivot, row);
    return row.empty() ? Elimination::cancelled : Elimination::reduced;
}

// Eliminates v from row in place by means of pivot as reduce does, and normalises a reduced row.
template <Coefficient C>
Elimination eliminate(IntegralId v, const Equation<C>& pivot, Equation<C>& row) {
    const Elimination done = reduce(v, pivot, row);
    if (done == Elimination::reduced) normalize_row(row);
    return done;
}

} // namespace detail

// Returns the equations after the first with v eliminated by means of the first (the pivot), in
// order: an equation without v comes back unchanged, a reduced one normalised, a cancelled one
// not at all. Fewer than two equations give an empty result. Throws std::out_of_range ("map::at")
// at the first later equation that contains v when the pivot does not.
template <Coefficient C>
EquationSystem<C> replace_sint(IntegralId v, const EquationSystem<C>& system) {
    EquationSystem<C> result;
    if (system.size() < 2) return result;
    const Equation<C>& pivot = system.front();
    for (auto it = std::next(system.begin()); it != system.end(); ++it) {
        Equation<C> row = *it;
        if (detail::eliminate(v, pivot, row) != detail::Elimination::cancelled)
            result.push_back(std::move(row));
    }
    return result;
}

} // namespace veldra
