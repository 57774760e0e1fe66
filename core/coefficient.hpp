// What the core needs of a coefficient kind. Operations are found by argument-dependent lookup in
// the kind's own namespace.
#pragma once

#include <concepts>
#include <utility>

#include "containers.hpp"

namespace veldra {

// A default-constructed value is the zero of the kind; copies are independent. is_one lets the
// elimination skip products by one, which leave a value unchanged in every kind.
// normalize_row rescales a non-empty row, as an Equation or a FlatRow, in place by one common
// factor and keeps its ids.
// The elimination computes through in-place forms that give the operators' values:
// multiply_by(x, b) is x := x*b, subtract_product(x, b, c, work) is x := x - b*c with work as
// storage the caller keeps, negated_product(b, c) is -(b*c).
// divide_common_factor(c0, ci, reduced_c0) may divide the two multipliers of an elimination by a
// common factor that normalize_row would take out of the combined row anyway, so that the
// normalised row stays the same; it returns whether it did, with c0's quotient in reduced_c0.
// negate(x) is x := -x; is_minus_one lets an elimination whose multiplier is -1 flip the row's
// sign instead of negating its entries.
// can_defer_normalize(row) says whether a row just reduced may stay unnormalised while it is
// reduced further: that must give the same rows as normalising it at once, so the kind allows
// it only where normalize_row takes out whatever factor the row has gathered meanwhile.
// can_reduce_by_normalized(pivot) says whether eliminating by means of the normalised pivot gives
// the same rows, once normalised, as eliminating by means of the pivot itself, so that a pass may
// keep a normalised copy of a pivot it uses many times.
template <class C>
concept Coefficient = std::default_initializable<C> && std::copyable<C> &&
                      requires(const C& a, const C& b, C& x, Equation<C>& row, FlatRow<C>& flat) {
                          { is_zero(a) } -> std::same_as<bool>;
                          { is_one(a) } -> std::same_as<bool>;
                          { is_minus_one(a) } -> std::same_as<bool>;
                          { a * b } -> std::same_as<C>;
                          { a - b } -> std::same_as<C>;
                          { -a } -> std::same_as<C>;
                          negate(x);
                          multiply_by(x, a);
                          subtract_product(x, a, b, x);
                          { negated_product(a, b) } -> std::same_as<C>;
                          { divide_common_factor(a, x, x) } -> std::same_as<bool>;
                          normalize_row(row);
                          normalize_row(flat);
                          { can_defer_normalize(std::as_const(flat)) } -> std::same_as<bool>;
                          { can_defer_normalize(std::as_const(row)) } -> std::same_as<bool>;
                          { can_reduce_by_normalized(std::as_const(flat)) } -> std::same_as<bool>;
                      };

} // namespace veldra
