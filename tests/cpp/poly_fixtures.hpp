// Shorthand for writing polynomial equations in tests: poly({-1, 0, 1}) is x^2 - 1, and
// eq({{1, {-1, 0, 1}}, {2, {3}}}) is (x^2 - 1)*I1 + 3*I2. The list index is the exponent.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <ostream>
#include <utility>
#include <vector>

#include "core/elimination.hpp"
#include "symbolic/flint_poly.hpp"

namespace veldra::sym {

// Tests compare values; the module itself gives FlintPoly no comparison.
inline bool operator==(const FlintPoly& a, const FlintPoly& b) { return fmpz_poly_equal(a.get(), b.get()); }

inline void PrintTo(const FlintPoly& a, std::ostream* out) { *out << to_string(a); }

namespace testing {

using Coeffs = std::vector<std::int64_t>;
using Eq = Equation<FlintPoly>;
using System = EquationSystem<FlintPoly>;
using Blocks = BlockList<FlintPoly>;
using Rows = RowList<FlintPoly>;

inline FlintPoly poly(const Coeffs& coeffs) { return FlintPoly(coeffs); }

inline Eq eq(std::initializer_list<std::pair<IntegralId, Coeffs>> entries) {
    Eq equation;
    for (const auto& [id, coeffs] : entries) equation.emplace(id, FlintPoly(coeffs));
    return equation;
}

} // namespace testing
} // namespace veldra::sym
