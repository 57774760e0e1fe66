// FlintPoly: a polynomial in x with integer coefficients of any size, the coefficient of veldra.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include <flint/flint.h>
#include <flint/fmpz.h>
#include <flint/fmpz_poly.h>

#include "../core/coefficient.hpp"
#include "../core/containers.hpp"

namespace veldra::sym {

// Owns one fmpz_poly and follows FLINT's ownership: init on construction, clear on destruction,
// set on copy, swap on move.
class FlintPoly {
public:
    FlintPoly() { fmpz_poly_init(poly_); }

    explicit FlintPoly(std::int32_t value) : FlintPoly() { fmpz_poly_set_si(poly_, value); }

    // coeffs[i] is the coefficient of x^i; trailing zeros vanish.
    explicit FlintPoly(const std::vector<std::int64_t>& coeffs) : FlintPoly() {
        for (std::size_t i = 0; i < coeffs.size(); ++i)
            fmpz_poly_set_coeff_si(poly_, static_cast<slong>(i), coeffs[i]);
    }

    FlintPoly(const FlintPoly& other) : FlintPoly() { fmpz_poly_set(poly_, other.poly_); }

    // Leaves other the zero polynomial.
    FlintPoly(FlintPoly&& other) noexcept : FlintPoly() { fmpz_poly_swap(poly_, other.poly_); }

    FlintPoly& operator=(const FlintPoly& other) {
        if (this != &other) fmpz_poly_set(poly_, other.poly_);
        return *this;
    }

    // Leaves other the zero polynomial, holding on to the old value's memory: a shift of entries
    // in a vector then moves without allocating or freeing.
    FlintPoly& operator=(FlintPoly&& other) noexcept {
        if (this == &other) return *this;
        fmpz_poly_swap(poly_, other.poly_);
        fmpz_poly_zero(other.poly_);
        return *this;
    }

    ~FlintPoly() { fmpz_poly_clear(poly_); }

    const fmpz_poly_struct* get() const { return poly_; }
    fmpz_poly_struct* get() { return poly_; }

private:
    fmpz_poly_t poly_;
};

// One coefficient as get_coeffs reports it: the value when it fits in signed 64 bits, otherwise
// its exact value as base-16 text ("-" first for a negative value, lower-case digits).
using CoeffValue = std::variant<std::int64_t, std::string>;

namespace detail {

struct FlintFree {
    void operator()(char* text) const { flint_free(text); }
};

// Copies a string that FLINT allocated and releases FLINT's buffer, also if the copy throws.
inline std::string take_flint_string(char* text) {
    const std::unique_ptr<char, FlintFree> owner(text);
    return std::string(text);
}

} // namespace detail

// FLINT's pretty form with the variable x, such as "2*x^2-1".
inline std::string to_string(const FlintPoly& a) {
    return detail::take_flint_string(fmpz_poly_get_str_pretty(a.get(), "x"));
}

// Element i is the coefficient of x^i; the zero polynomial gives an empty list.
inline std::vector<CoeffValue> get_coeffs(const FlintPoly& a) {
    const slong length = fmpz_poly_length(a.get());
    std::vector<CoeffValue> coeffs;
    coeffs.reserve(static_cast<std::size_t>(length));
    for (slong i = 0; i < length; ++i) {
        const fmpz* c = fmpz_poly_get_coeff_ptr(a.get(), i);
        if (fmpz_fits_si(c))
            coeffs.emplace_back(std::int64_t{fmpz_poly_get_coeff_si(a.get(), i)});
        else
            coeffs.emplace_back(detail::take_flint_string(fmpz_get_str(nullptr, 16, c)));
    }
    return coeffs;
}

// FLINT keeps polynomials normalised, so only the zero polynomial has length 0.
inline bool is_zero(const FlintPoly& a) { return fmpz_poly_length(a.get()) == 0; }

inline bool is_one(const FlintPoly& a) { return fmpz_poly_is_one(a.get()); }

inline bool is_minus_one(const FlintPoly& a) {
    return fmpz_poly_length(a.get()) == 1 && fmpz_equal_si(a.get()->coeffs, -1);
}

inline FlintPoly operator*(const FlintPoly& a, const FlintPoly& b) {
    FlintPoly product;
    fmpz_poly_mul(product.get(), a.get(), b.get());
    return product;
}

inline FlintPoly operator-(const FlintPoly& a, const FlintPoly& b) {
    FlintPoly difference;
    fmpz_poly_sub(difference.get(), a.get(), b.get());
    return difference;
}

// fmpz_poly_neg gives the same value as the product with the constant -1, without the product.
inline FlintPoly operator-(const FlintPoly& a) {
    FlintPoly negation;
    fmpz_poly_neg(negation.get(), a.get());
    return negation;
}

// The in-place forms that the elimination uses; each leaves the value that the operators above
// would give, but reuses the polynomials it is given instead of making new ones.

inline void negate(FlintPoly& a) { fmpz_poly_neg(a.get(), a.get()); }

// a := a*b. A constant b is a scalar product, done without a temporary.
inline void multiply_by(FlintPoly& a, const FlintPoly& b) {
    if (fmpz_poly_length(b.get()) == 1)
        fmpz_poly_scalar_mul_fmpz(a.get(), a.get(), b.get()->coeffs);
    else
        fmpz_poly_mul(a.get(), a.get(), b.get());
}

// a := a - b*c, with work as storage for the product.
inline void subtract_product(FlintPoly& a, const FlintPoly& b, const FlintPoly& c, FlintPoly& work) {
    fmpz_poly_mul(work.get(), b.get(), c.get());
    fmpz_poly_sub(a.get(), a.get(), work.get());
}

// -(a*b)
inline FlintPoly negated_product(const FlintPoly& a, const FlintPoly& b) {
    FlintPoly product;
    fmpz_poly_mul(product.get(), a.get(), b.get());
    fmpz_poly_neg(product.get(), product.get());
    return product;
}

namespace detail {

inline bool is_constant(const FlintPoly& a) { return fmpz_poly_length(a.get()) == 1; }

// g := gcd(g, a) for a constant g >= 0: the gcd of g with the integer coefficients of a, which is
// what the polynomial gcd gives for a constant, without its set-up. Stops once it is 1.
inline void constant_gcd_with(fmpz_poly_struct* g, const FlintPoly& a) {
    fmpz* value = g->coeffs;
    const slong length = fmpz_poly_length(a.get());
    for (slong i = 0; i < length && !fmpz_is_one(value); ++i) fmpz_gcd(value, value, a.get()->coeffs + i);
}

// g := gcd(a, b), with a positive leading coefficient. With a constant among them it is the
// integer gcd of the constant and the other's coefficients, without the polynomial set-up.
inline void gcd_of(FlintPoly& g, const FlintPoly& a, const FlintPoly& b) {
    if (!is_constant(a) && !is_constant(b)) {
        fmpz_poly_gcd(g.get(), a.get(), b.get());
        return;
    }
    const bool a_is_constant = is_constant(a);
    g = a_is_constant ? a : b;
    fmpz_abs(g.get()->coeffs, g.get()->coeffs);
    constant_gcd_with(g.get(), a_is_constant ? b : a);
}

// A multiple of the gcd of all coefficients of a row: g divides the row's coefficient c at
// `first` and every combination of the coefficients, so it divides gcd(c, s_1, s_2, ...) for
// sums s_j of a few coefficients each with small differing weights. Such a gcd is mostly g
// itself, and it mostly reaches 1 after the first sum or two, when the row's gcd is 1 too; the
// sums look at each coefficient once, where a gcd with each one would cost far more.
inline constexpr slong terms_per_sum = 8;

template <class Row>
FlintPoly gcd_multiple(const Row& row, typename Row::const_iterator first) {
    FlintPoly multiple = first->second;
    FlintPoly sum, next;
    auto entry = row.begin();
    while (entry != row.end() && !is_one(multiple)) {
        fmpz_poly_zero(sum.get());
        for (slong weight = 1; entry != row.end() && weight <= terms_per_sum; ++entry) {
            if (entry == first) continue;
            fmpz_poly_scalar_addmul_si(sum.get(), entry->second.get(), weight++);
        }
        fmpz_poly_gcd(next.get(), multiple.get(), sum.get());
        fmpz_poly_swap(multiple.get(), next.get());
    }
    return multiple;
}

// The gcd of all coefficients of a row of two or more entries, with a positive leading
// coefficient, or zero when they are all zero. The gcd does not depend on the order in which it
// is taken: it starts from the shortest non-zero coefficient, or from a multiple of the gcd when
// that coefficient is not a constant (mostly the gcd itself, which spares the chain), and once it
// is a constant it continues over integers. Once it is 1 it stays 1.
template <class Row>
FlintPoly row_gcd(const Row& row) {
    auto first = row.end();
    for (auto entry = row.begin(); entry != row.end(); ++entry) {
        if (is_zero(entry->second)) continue;
        if (first == row.end() || fmpz_poly_length(entry->second.get()) < fmpz_poly_length(first->second.get()))
            first = entry;
    }
    FlintPoly g;
    if (first == row.end()) return g;
    if (is_constant(first->second)) {
        g = first->second;
        fmpz_abs(g.get()->coeffs, g.get()->coeffs);
    } else {
        g = gcd_multiple(row, first);
    }
    FlintPoly next;
    for (auto entry = row.begin(); entry != row.end() && !is_one(g); ++entry) {
        if (entry == first) continue;
        if (is_constant(g)) {
            constant_gcd_with(g.get(), entry->second);
            continue;
        }
        fmpz_poly_gcd(next.get(), g.get(), entry->second.get());
        fmpz_poly_swap(g.get(), next.get());
    }
    return g;
}

// Divides a by its divisor g (not zero) in place: an exact scalar division for a constant g.
inline void divide_exactly(FlintPoly& a, const FlintPoly& g, FlintPoly& work) {
    if (is_constant(g)) {
        fmpz_poly_scalar_divexact_fmpz(a.get(), a.get(), g.get()->coeffs);
        return;
    }
    fmpz_poly_div(work.get(), a.get(), g.get());
    fmpz_poly_swap(a.get(), work.get());
}

} // namespace detail

// Divides the row (an Equation or a FlatRow) by the gcd of all its coefficients, which has a
// positive leading coefficient, so the signs stay; a one-entry row gets the coefficient 1 whatever
// it held. A row whose coefficients are all zero has nothing to divide by and is left unchanged,
// and dividing by 1 changes nothing. row must not be empty.
template <class Row>
void normalize_row(Row& row) {
    if (row.size() == 1) {
        fmpz_poly_set_si(row.begin()->second.get(), 1);
        return;
    }
    const FlintPoly g = detail::row_gcd(row);
    if (is_zero(g) || is_one(g)) return;
    FlintPoly work;
    for (auto& entry : row) detail::divide_exactly(entry.second, g, work);
}

// With g = gcd(c0, ci), positive leading coefficient: c0/g*row - ci/g*pivot is c0*row - ci*pivot
// divided by g, so its entries vanish where those do, and since g divides the content of the
// combination, dividing by the content gives the same row either way (a one-entry row gets 1 in
// both). Writes c0/g into reduced_c0 and divides ci by g when g is neither 0 nor 1, and returns
// whether it did.
inline bool divide_common_factor(const FlintPoly& c0, FlintPoly& ci, FlintPoly& reduced_c0) {
    if (is_one(c0) || is_minus_one(c0)) return false;
    FlintPoly g;
    detail::gcd_of(g, c0, ci);
    if (is_zero(g) || is_one(g)) return false;
    FlintPoly work;
    reduced_c0 = c0;
    detail::divide_exactly(reduced_c0, g, work);
    detail::divide_exactly(ci, g, work);
    return true;
}

// A row of two or more entries may wait. Its content g has a positive leading coefficient, and
// reducing g*r instead of r gives the reduced r times a quotient of such factors (g, and the
// change in the common factor of the multipliers), which has a positive leading coefficient as
// well; so dividing by the content once the row is seen gives the same row, and the gcds of the
// steps in between are saved. A one-entry row becomes 1 whatever its sign, which no such factor
// keeps: it is normalised at once.
template <class Row>
bool can_defer_normalize(const Row& row) {
    return row.size() >= 2;
}

// can_reduce_by_normalized keeps its default, false: normalising divides by the content, which
// the multipliers of an elimination need not share.

// FLINT keeps caches per thread (of its integers, among others), freed only when the thread
// asks: a thread that the core started asks before it ends.
inline void end_thread(std::type_identity<FlintPoly>) { flint_cleanup(); }

static_assert(Coefficient<FlintPoly>);

} // namespace veldra::sym
