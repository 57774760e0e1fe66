// FieldElem: an element of the prime field with 1000003 elements, the coefficient of veldra_num.
#pragma once

#include <cstdint>

#include "../core/coefficient.hpp"
#include "../core/containers.hpp"

namespace veldra::ff {

inline constexpr std::int32_t prime = 1000003;

// Invariant: 0 <= value < prime.
struct FieldElem {
    std::int32_t value = 0;

    friend constexpr bool operator==(FieldElem, FieldElem) = default;
};

// The residue of a in 0 .. prime - 1; the sum stays within 1 .. 2 * prime - 1. Most values arrive
// reduced already and skip the two divisions.
constexpr FieldElem from_int(std::int32_t a) {
    if (0 <= a && a < prime) return {a};
    return {((a % prime) + prime) % prime};
}

constexpr bool is_zero(FieldElem a) { return a.value == 0; }

// Lets an elimination by a pivot whose coefficient is 1 (every normalised pivot, and every one
// after divide_common_factor) change only the pivot's entries of the row.
constexpr bool is_one(FieldElem a) { return a.value == 1; }

// Operands are in range, so the 64-bit product is non-negative and below 2^40.
constexpr FieldElem operator*(FieldElem a, FieldElem b) {
    return {static_cast<std::int32_t>(static_cast<std::int64_t>(a.value) * b.value % prime)};
}

constexpr FieldElem operator-(FieldElem a, FieldElem b) { return {(a.value - b.value + prime) % prime}; }

constexpr FieldElem operator-(FieldElem a) { return {(prime - a.value) % prime}; }

// negate, multiply_by, subtract_product and negated_product keep their defaults: on a value of 32
// bits the operators are the in-place forms.

// a^(prime - 2) by 20 steps of right-to-left square and multiply: the inverse of a for a != 0,
// and 0 for 0.
constexpr FieldElem inverse(FieldElem a) {
    FieldElem result{1};
    FieldElem base = a;
    std::int32_t e = prime - 2;
    for (int step = 0; step < 20; ++step) {
        if (e & 1) result = result * base;
        base = base * base;
        e >>= 1;
    }
    return result;
}

// In a field c0 divides ci: the elimination becomes row - (ci / c0) * pivot, which changes only the
// pivot's few entries of the row instead of multiplying all of them by c0. Normalising takes out
// the factor 1 / c0 again. The multiplier left is 0 or 1, never -1, so is_minus_one keeps its
// default.
constexpr bool divide_common_factor(FieldElem c0, FieldElem& ci, FieldElem& reduced_c0) {
    if (is_zero(c0) || is_one(c0)) return false;
    ci = ci * inverse(c0);
    reduced_c0 = FieldElem{1};
    return true;
}

// Scales the row (an Equation or a FlatRow) so that the coefficient of its smallest id becomes 1;
// a zero there turns every coefficient into 0. row must not be empty.
template <class Row>
void normalize_row(Row& row) {
    const FieldElem first = row.begin()->second;
    if (is_one(first)) return;
    const FieldElem factor = inverse(first);
    for (auto& entry : row) entry.second = entry.second * factor;
}

// Normalising makes the first coefficient 1 whatever non-zero factor the row carries, so it may
// wait while that coefficient is not zero; a zero there would turn the row into zeros.
template <class Row>
bool can_defer_normalize(const Row& row) {
    return !is_zero(row.begin()->second);
}

// divide_common_factor takes the pivot's coefficient out of every elimination, so a pivot and its
// normalised form give the same products; a zero first coefficient normalises the pivot to zeros.
template <class Row>
bool can_reduce_by_normalized(const Row& pivot) {
    return !is_zero(pivot.begin()->second);
}

static_assert(Coefficient<FieldElem>);

} // namespace veldra::ff
