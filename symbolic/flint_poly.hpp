// FlintPoly: a polynomial in x with integer coefficients of any size, the coefficient of veldra.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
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

    // Leaves other the zero polynomial; the old value is released with the temporary.
    FlintPoly& operator=(FlintPoly&& other) noexcept {
        FlintPoly taken(std::move(other));
        fmpz_poly_swap(poly_, taken.poly_);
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

inline FlintPoly operator-(const FlintPoly& a) {
    FlintPoly minus_one;
    fmpz_poly_set_si(minus_one.get(), -1);
    return a * minus_one;
}

namespace detail {

// The gcd of a and b with a non-negative leading coefficient; zero only when both are zero.
inline FlintPoly gcd(const FlintPoly& a, const FlintPoly& b) {
    FlintPoly g;
    fmpz_poly_gcd(g.get(), a.get(), b.get());
    return g;
}

// a / b for a divisor b of a; b is not zero.
inline FlintPoly exact_quotient(const FlintPoly& a, const FlintPoly& b) {
    FlintPoly quotient;
    fmpz_poly_div(quotient.get(), a.get(), b.get());
    return quotient;
}

// The gcd of all coefficients of a row of two or more entries, taken in ascending id order. Once
// it is 1 it stays 1, so the rest need not be looked at.
template <class Row>
FlintPoly row_gcd(const Row& row) {
    auto entry = row.begin();
    FlintPoly g = entry->second;
    for (++entry; entry != row.end() && !is_one(g); ++entry) g = gcd(g, entry->second);
    return g;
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
    for (auto& entry : row) entry.second = detail::exact_quotient(entry.second, g);
}

static_assert(Coefficient<FlintPoly>);

} // namespace veldra::sym
