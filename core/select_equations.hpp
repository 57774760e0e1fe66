// Equation selection: the equations of a system that the reductions of chosen integrals (the
// targets) need, found from the system's image modulo a prime.
//
// The RREF is unique, so a target's row is the same in any subset of the equations whose span
// holds that row: its pivot is a pivot of the subset too, and its other ids are no pivots of the
// whole system, so none of the subset. The echelon records which rows went into which, and the
// equations of the rows that a target's row was built from span it.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "containers.hpp"
#include "sparse_echelon.hpp"

namespace veldra {

// The prime 2^61 - 1, large enough that a random point is special for a system (a coefficient or
// an elimination vanishes there but not in general) with negligible probability.
struct Mersenne61 {
    using Value = std::uint64_t;
    static constexpr Value modulus = (Value{1} << 61) - 1;

    static Value reduce(Value a) { return a >= modulus ? a - modulus : a; }
    static Value product(Value a, Value b) {
        const auto full = static_cast<unsigned __int128>(a) * b;
        return reduce((static_cast<Value>(full) & modulus) + static_cast<Value>(full >> 61));
    }
    static Value sum(Value a, Value b) { return reduce(a + b); }
    static Value negative(Value a) { return a == 0 ? 0 : modulus - a; }
    static Value power(Value a, Value e) {
        Value result = 1;
        for (; e != 0; e >>= 1, a = product(a, a))
            if (e & 1) result = product(result, a);
        return result;
    }
    static Value inverse(Value a) { return power(a, modulus - 2); }
    static void accumulate(std::uint64_t& sum, Value a, Value b) { sum = reduce(sum + product(a, b)); }
    static Value settle(std::uint64_t sum) { return sum; }
};

// The indices, ascending, of equations of the system that give every target the row it has in
// the RREF of the whole system (smallest id eliminated first), up to a factor; an id that is no
// pivot of the whole system needs none. Without targets: a largest set of linearly independent
// equations, whose RREF is the whole system's.
// The system's equations are runs of entries with an id and a value that residue(entry) reads,
// ids ascending, residues not zero, modulo the modulus M. It is taken by value: its ids are
// renumbered in place.
template <echelon::Modulus M, class System, class Residue>
std::vector<std::size_t> select_equations(System system, const std::optional<std::vector<IntegralId>>& targets,
                                          const Residue& residue) {
    using echelon::Column;
    const std::vector<IntegralId> ids = echelon::renumber(system);
    echelon::SparseEchelon<M> echelon(ids.size(), targets.has_value());
    std::vector<std::size_t> source;  // row -> the equation it began as
    for (std::size_t k : echelon::elimination_order(system, ids.size()))
        if (echelon.add(system[k], residue)) source.push_back(k);
    if (!targets) {
        std::sort(source.begin(), source.end());
        return source;
    }

    // A row as it was once `time` rows had been added: its equation, the rows that reduced it as
    // they were when it was added, and the rows added before `time` that were eliminated from it,
    // as each was when it was added. A later state holds an earlier one, so each row keeps the
    // latest time reached; the rows a row took in after its use need not be selected.
    struct State {
        Column row, time;
    };
    constexpr Column unreached = echelon::no_row;
    std::vector<Column> reached(source.size(), unreached);
    std::vector<State> pending;
    auto require = [&](Column row, Column time) {
        if (reached[row] != unreached && reached[row] >= time) return;
        pending.push_back({row, time});
    };
    const auto rank = static_cast<Column>(source.size());
    for (IntegralId target : *targets) {
        const auto at = std::lower_bound(ids.begin(), ids.end(), target);
        if (at == ids.end() || *at != target) continue;
        const Column row = echelon.row_of_pivot(static_cast<Column>(at - ids.begin()));
        if (row != echelon::no_row) require(row, rank);
    }
    while (!pending.empty()) {
        const auto [row, time] = pending.back();
        pending.pop_back();
        const Column before = reached[row];
        if (before != unreached && before >= time) continue;
        reached[row] = time;
        if (before == unreached)
            for (Column reducer : echelon.reducers(row)) require(reducer, row);
        const auto& eliminated = echelon.eliminated(row);
        auto from = before == unreached ? eliminated.begin() : std::lower_bound(eliminated.begin(), eliminated.end(), before);
        for (; from != eliminated.end() && *from < time; ++from) require(*from, *from);
    }
    std::vector<std::size_t> selected;
    for (std::size_t row = 0; row < source.size(); ++row)
        if (reached[row] != unreached) selected.push_back(source[row]);
    std::sort(selected.begin(), selected.end());
    return selected;
}

} // namespace veldra
