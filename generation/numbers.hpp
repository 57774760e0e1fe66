// Exact small numbers for the generator: 64-bit integers and rationals whose every operation is
// checked, and polynomials in the family's invariants with rational coefficients.
//
// The generator works in fixed widths; where a number (or an exponent, or a count of lines)
// outgrows them it throws OutOfRange and the caller generates the system in Python instead.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace veldra::gen {

struct OutOfRange : std::runtime_error {
    using std::runtime_error::runtime_error;
};

using Int = std::int64_t;
using Wide = __int128;

// x as an Int; OutOfRange unless |x| < 2^63.
inline Int narrow(Wide x) {
    constexpr Wide limit = static_cast<Wide>(INT64_MAX);
    if (x > limit || x < -limit) throw OutOfRange("a coefficient outgrows 64 bits");
    return static_cast<Int>(x);
}

inline Wide gcd_wide(Wide a, Wide b) {
    if (a < 0) a = -a;
    if (b < 0) b = -b;
    while (b != 0) {
        Wide r = a % b;
        a = b;
        b = r;
    }
    return a;
}

inline Int gcd_int(Int a, Int b) { return static_cast<Int>(gcd_wide(a, b)); }

// lcm(a, b) of positive numbers.
inline Int lcm_int(Int a, Int b) { return narrow(static_cast<Wide>(a) / gcd_wide(a, b) * b); }

// A rational in lowest terms, den > 0.
struct Rational {
    Int num = 0;
    Int den = 1;

    static Rational of(Wide num, Wide den) {
        if (den < 0) num = -num, den = -den;
        Wide g = gcd_wide(num, den);
        if (g > 1) num /= g, den /= g;
        return {narrow(num), narrow(den)};
    }
    bool is_zero() const { return num == 0; }
    friend bool operator==(const Rational&, const Rational&) = default;
};

inline Rational operator+(Rational a, Rational b) {
    if (a.den == 1 && b.den == 1) return {narrow(static_cast<Wide>(a.num) + b.num), 1};
    return Rational::of(static_cast<Wide>(a.num) * b.den + static_cast<Wide>(b.num) * a.den,
                        static_cast<Wide>(a.den) * b.den);
}
inline Rational operator-(Rational a) { return {-a.num, a.den}; }
inline Rational operator-(Rational a, Rational b) { return a + (-b); }
inline Rational operator*(Rational a, Rational b) {
    if (a.den == 1 && b.den == 1) return {narrow(static_cast<Wide>(a.num) * b.num), 1};
    return Rational::of(static_cast<Wide>(a.num) * b.num, static_cast<Wide>(a.den) * b.den);
}

// A monomial in d and up to max_invariants invariants, one byte per exponent, d in the top
// byte and the first invariant next: comparing the words compares the monomials
// lexicographically with d most significant.
using Monomial = std::uint64_t;
constexpr int max_invariants = 7;
constexpr Monomial d_power_one = Monomial{1} << 56;

inline int d_power(Monomial m) { return static_cast<int>(m >> 56); }
inline int exponent(Monomial m, int invariant) { return static_cast<int>(m >> (48 - 8 * invariant) & 0xff); }

inline Monomial monomial_of(const std::vector<int>& exponents) {
    if (exponents.size() > max_invariants) throw OutOfRange("more invariants than the generator holds");
    Monomial m = 0;
    for (std::size_t i = 0; i < exponents.size(); ++i) {
        if (exponents[i] < 0 || exponents[i] > 255) throw OutOfRange("an exponent outgrows a byte");
        m |= static_cast<Monomial>(exponents[i]) << (48 - 8 * i);
    }
    return m;
}

// The product of two monomials; OutOfRange where an exponent outgrows its byte.
inline Monomial times(Monomial a, Monomial b) {
    Monomial product = 0;
    for (int shift = 0; shift < 64; shift += 8) {
        Monomial e = (a >> shift & 0xff) + (b >> shift & 0xff);
        if (e > 255) throw OutOfRange("an exponent outgrows a byte");
        product |= e << shift;
    }
    return product;
}

template <class C>
struct Term {
    Monomial monomial;
    C coefficient;
};

// A polynomial with rational coefficients, terms leading first, none zero.
struct Poly {
    std::vector<Term<Rational>> terms;

    static Poly constant(Rational c) {
        Poly p;
        if (!c.is_zero()) p.terms.push_back({0, c});
        return p;
    }
    bool is_zero() const { return terms.empty(); }
};

inline Poly combine(const Poly& a, const Poly& b, bool subtract) {
    Poly result;
    result.terms.reserve(a.terms.size() + b.terms.size());
    std::size_t i = 0, j = 0;
    while (i < a.terms.size() || j < b.terms.size()) {
        if (j == b.terms.size() || (i < a.terms.size() && a.terms[i].monomial > b.terms[j].monomial)) {
            result.terms.push_back(a.terms[i++]);
        } else if (i == a.terms.size() || b.terms[j].monomial > a.terms[i].monomial) {
            Rational c = b.terms[j].coefficient;
            result.terms.push_back({b.terms[j++].monomial, subtract ? -c : c});
        } else {
            Rational c = subtract ? a.terms[i].coefficient - b.terms[j].coefficient
                                  : a.terms[i].coefficient + b.terms[j].coefficient;
            if (!c.is_zero()) result.terms.push_back({a.terms[i].monomial, c});
            ++i, ++j;
        }
    }
    return result;
}

inline Poly operator+(const Poly& a, const Poly& b) { return combine(a, b, false); }
inline Poly operator-(const Poly& a, const Poly& b) { return combine(a, b, true); }

inline Poly operator*(const Poly& a, const Poly& b) {
    if (a.terms.size() == 1 && a.terms[0].monomial == 0) {
        Poly result;
        for (const auto& t : b.terms) result.terms.push_back({t.monomial, a.terms[0].coefficient * t.coefficient});
        return result;
    }
    Poly result;
    for (const auto& s : a.terms) {
        Poly row;
        for (const auto& t : b.terms) row.terms.push_back({times(s.monomial, t.monomial), s.coefficient * t.coefficient});
        result = result + row;  // row is in order: multiplying by a monomial keeps the order
    }
    return result;
}

} // namespace veldra::gen
