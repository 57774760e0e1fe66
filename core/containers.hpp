// The value containers of the elimination core, generic over the coefficient.
#pragma once

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

namespace veldra {

// Names one integral; ids order as signed integers.
using IntegralId = std::int32_t;

// A linear equation: integral id -> coefficient, visited in ascending id order.
template <class C>
using Equation = std::map<IntegralId, C>;

// One entry of a FlatRow, named like the map's pairs. A plain aggregate, so that entries of a
// trivially copyable coefficient move as bytes when a row shifts them.
template <class C>
struct FlatEntry {
    IntegralId first;
    C second;
};

// The same entries as a vector sorted by id, the working form of forward elimination.
template <class C>
using FlatRow = std::vector<FlatEntry<C>>;

template <class C>
using EquationSystem = std::vector<Equation<C>>;

// (block key, equations): every equation made by grouping has the key as its smallest id.
template <class C>
using Block = std::pair<IntegralId, EquationSystem<C>>;

// (pivot id, equation)
template <class C>
using ReducedRow = std::pair<IntegralId, Equation<C>>;

template <class C>
using BlockList = std::vector<Block<C>>;

template <class C>
using RowList = std::vector<ReducedRow<C>>;

} // namespace veldra
