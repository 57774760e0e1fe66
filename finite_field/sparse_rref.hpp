// Solving a system without progress lines: its rows computed from the reduced row echelon form
// (RREF) instead of sweep by sweep.
//
// The rows that the sweeps return depend only on the system, in this way: the pivots are those of
// the RREF with the smallest id eliminated first, largest pivot first; the row of pivot p is the
// RREF row (coefficient 1 at p), except when the first equation whose smallest id is p holds no
// other pivot id: then the sweeps leave that equation as it is, and so does this.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "../core/progress.hpp"
#include "../core/sparse_echelon.hpp"
#include "flat_system.hpp"

namespace veldra::ff {

namespace rref {

using echelon::Column;
using echelon::no_row;

// The field as a modulus kind of the echelon engine.
struct FieldModulus {
    using Value = std::uint32_t;
    static Value product(std::uint64_t a, std::uint64_t b) { return static_cast<Value>(a * b % prime); }
    static Value sum(Value a, Value b) { return (a + b) % prime; }
    static Value negative(Value a) { return (prime - a) % prime; }
    static Value inverse(Value a) {
        return static_cast<Value>(ff::inverse(FieldElem{static_cast<std::int32_t>(a)}).value);
    }
    // Sums stay below 2^63 by reducing them when they pass 2^62, far above one product (< 2^40).
    static void accumulate(std::uint64_t& sum, Value a, Value b) {
        sum += std::uint64_t{a} * b;
        if (sum >= std::uint64_t{1} << 62) sum %= prime;
    }
    static Value settle(std::uint64_t sum) { return static_cast<Value>(sum % prime); }
};

using Echelon = echelon::SparseEchelon<FieldModulus>;

inline std::uint32_t residue(const Entry& entry) { return static_cast<std::uint32_t>(entry.value.value); }

inline Column column(const Entry& entry) { return static_cast<Column>(entry.id); }

} // namespace rref

// The rows that solve_ibps returns for the system, without progress lines; tells report
// ("elimination", equations added to the echelon form, equations not empty).
template <class Report = progress::NoReport>
FlatRows solve_by_rref(FlatSystem system, const Report& report = {}) {
    using namespace rref;
    const std::vector<IntegralId> ids = echelon::renumber(system);
    const std::size_t n_columns = ids.size();

    Echelon echelon(n_columns);
    const std::vector<std::size_t> order = echelon::elimination_order(system, n_columns);
    report("elimination", 0, order.size());
    for (std::size_t added = 0; added < order.size(); ++added) {
        echelon.add(system[order[added]], residue);
        report("elimination", added + 1, order.size());
    }

    // The first equation of every smallest column, in input order.
    std::vector<std::size_t> first_equation(n_columns, system.size());
    for (std::size_t k = system.size(); k-- > 0;)
        if (!system[k].empty()) first_equation[column(system[k].front())] = k;

    auto holds_other_pivot = [&](std::span<const Entry> equation) {
        return std::any_of(equation.begin() + 1, equation.end(),
                           [&](const Entry& entry) { return echelon.row_of_pivot(column(entry)) != no_row; });
    };

    FlatRows rows;
    rows.pivots.reserve(echelon.rank());
    for (std::size_t pivot = n_columns; pivot-- > 0;) {
        const Column index = echelon.row_of_pivot(static_cast<Column>(pivot));
        if (index == no_row) continue;
        rows.pivots.push_back(ids[pivot]);
        const std::size_t first = first_equation[pivot];
        if (first < system.size() && !holds_other_pivot(system[first])) {
            for (const Entry& entry : system[first]) rows.equations.entries.push_back({ids[column(entry)], entry.value});
        } else {
            for (const auto& term : echelon.row(index))
                rows.equations.entries.push_back({ids[term.column], FieldElem{static_cast<std::int32_t>(term.value)}});
        }
        rows.equations.close_equation();
    }
    return rows;
}

} // namespace veldra::ff
