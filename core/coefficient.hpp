// What the core needs of a coefficient kind. Operations are found by argument-dependent lookup in
// the kind's own namespace.
#pragma once

#include <concepts>

#include "containers.hpp"

namespace veldra {

// A default-constructed value is the zero of the kind; copies are independent. is_one lets the
// elimination skip products by one, which leave a value unchanged in every kind.
// normalize_row rescales a non-empty row, as an Equation or a FlatRow, in place by one common
// factor and keeps its ids.
template <class C>
concept Coefficient = std::default_initializable<C> && std::copyable<C> &&
                      requires(const C& a, const C& b, Equation<C>& row, FlatRow<C>& flat) {
                          { is_zero(a) } -> std::same_as<bool>;
                          { is_one(a) } -> std::same_as<bool>;
                          { a * b } -> std::same_as<C>;
                          { a - b } -> std::same_as<C>;
                          { -a } -> std::same_as<C>;
                          normalize_row(row);
                          normalize_row(flat);
                      };

} // namespace veldra
