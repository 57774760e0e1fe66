// Forward elimination written out literally over Equations: every block of two or more equations
// goes through replace_sint and the whole pool is regrouped after every sweep. The core's pass
// works on sorted vectors, changes rows in place and may put normalisation off; on any system it
// must give exactly these rows.
#pragma once

#include <algorithm>
#include <cstdint>
#include <random>
#include <utility>

#include "core/elimination.hpp"

namespace veldra::testing {

template <class C>
RowList<C> literal_forward(BlockList<C> blocks) {
    for (bool done = false; !done;) {
        done = true;
        EquationSystem<C> pool;
        for (const auto& [key, equations] : blocks) {
            if (equations.empty()) continue;
            pool.push_back(equations.front());
            if (equations.size() < 2) continue;
            done = false;
            for (auto& reduced : replace_sint(key, equations)) pool.push_back(std::move(reduced));
        }
        blocks = ibps_to_blocks(pool);
    }
    RowList<C> rows;
    for (const auto& [key, equations] : blocks) rows.emplace_back(key, equations.front());
    return rows;
}

// How large a random system is: equations, entries per equation, ids 0 .. ids - 1.
struct Shape {
    int most_equations = 9;
    int most_entries = 4;
    int ids = 8;
};

// A system in which about every fourth coefficient is zero, so that rows arise whose first
// coefficient is zero; small unless a shape says otherwise.
template <class C, class Make>
EquationSystem<C> random_system(std::mt19937_64& rng, Make make, Shape shape = {}) {
    std::uniform_int_distribution<int> count(2, shape.most_equations), size(1, shape.most_entries),
        id(0, shape.ids - 1), zero(0, 3);
    EquationSystem<C> system(static_cast<std::size_t>(count(rng)));
    for (auto& equation : system) {
        for (int n = size(rng); n > 0; --n) equation[id(rng)] = zero(rng) == 0 ? C{} : make(rng);
    }
    return system;
}

// A cascade: rows that go down chains of two-entry equations and then reach, all together, one
// group after another that has no first row yet.
struct Cascade {
    int rows = 40;
    int chain = 0;     // equations per chain
    int branches = 1;  // chains the rows start on; several meet at one id
};

// Chains of two-entry equations from ids 1 .. branches, joined to one id above them all when there
// are several, and rows {1 + j % branches: c, 1000 + j: d} in random order: at each group of the
// cascade, which of the rows becomes first is decided by their paths, equal or differing only
// where the chains ran side by side. After their first step the chains cross (the chain from the
// largest id runs through the smallest ids), so that the order of the paths is not the order in
// which the rows started. Coefficients are drawn by make, zeros drawn again.
template <class C, class Make>
EquationSystem<C> cascade_system(std::mt19937_64& rng, Make make, Cascade shape) {
    const auto nonzero = [&] {
        C value = make(rng);
        while (is_zero(value)) value = make(rng);
        return value;
    };
    const auto two = [&](IntegralId a, IntegralId b) { return Equation<C>{{a, nonzero()}, {b, nonzero()}}; };
    const IntegralId width = shape.branches;
    const auto id = [width](IntegralId branch, IntegralId step) {
        return step == 0 ? branch : width * step + width + 1 - branch;
    };
    EquationSystem<C> system;
    for (IntegralId branch = 1; branch <= width; ++branch) {
        for (IntegralId step = 0; step < shape.chain; ++step) system.push_back(two(id(branch, step), id(branch, step + 1)));
        if (width > 1) system.push_back(two(id(branch, shape.chain), width * (shape.chain + 1) + 1));
    }
    EquationSystem<C> rows;
    for (IntegralId j = 0; j < shape.rows; ++j) rows.push_back(two(1 + j % shape.branches, 1000 + j));
    std::shuffle(rows.begin(), rows.end(), rng);
    system.insert(system.end(), rows.begin(), rows.end());
    return system;
}

} // namespace veldra::testing
