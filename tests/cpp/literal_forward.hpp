// Forward elimination written out literally over Equations: every block of two or more equations
// goes through replace_sint and the whole pool is regrouped after every sweep. The core's pass
// works on sorted vectors, changes rows in place and may put normalisation off; on any system it
// must give exactly these rows.
#pragma once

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

} // namespace veldra::testing
