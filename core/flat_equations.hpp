// Equations in one contiguous form: the entries of all equations in one array, equation by
// equation.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "containers.hpp"

namespace veldra {

// One equation's entry: an id and its value.
template <class Value>
struct IdValue {
    IntegralId id;
    Value value;
};

// A list of equations: equation k is entries[starts[k] .. starts[k + 1]).
template <class Value>
struct FlatEquations {
    std::vector<std::size_t> starts{0};
    std::vector<IdValue<Value>> entries;

    std::size_t size() const { return starts.size() - 1; }
    std::span<const IdValue<Value>> operator[](std::size_t k) const {
        return {entries.data() + starts[k], entries.data() + starts[k + 1]};
    }
    // Closes the equation made of the entries appended since the last one was closed.
    void close_equation() { starts.push_back(entries.size()); }
};

} // namespace veldra
