// Shorthand for writing field equations in tests: eq({{1, 2}, {3, -1}}) is 2*I1 - I3.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <utility>

#include "core/elimination.hpp"
#include "finite_field/field_elem.hpp"

namespace veldra::ff::testing {

using Eq = Equation<FieldElem>;
using System = EquationSystem<FieldElem>;
using Blocks = BlockList<FieldElem>;
using Rows = RowList<FieldElem>;

inline Eq eq(std::initializer_list<std::pair<IntegralId, std::int32_t>> entries) {
    Eq equation;
    for (auto [id, value] : entries) equation.emplace(id, from_int(value));
    return equation;
}

} // namespace veldra::ff::testing
