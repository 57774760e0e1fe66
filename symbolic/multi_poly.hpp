// MultiPoly: a polynomial in named variables with integer coefficients of any size, the
// coefficient of veldra_multi.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include <flint/flint.h>
#include <flint/fmpz.h>
#include <flint/fmpz_mpoly.h>
#include <flint/fmpz_vec.h>
#include <flint/nmod_vec.h>

#include "../core/coefficient.hpp"
#include "../core/containers.hpp"
#include "flint_poly.hpp"

namespace veldra::multi {

using sym::CoeffValue;

// The variables of polynomials, in order, with FLINT's context for them: lexicographic order,
// the first variable most significant. Shared by the polynomials made in it and never changed.
class MultiContext {
public:
    // names must not be empty.
    explicit MultiContext(std::vector<std::string> names) : names_(std::move(names)) {
        fmpz_mpoly_ctx_init(ctx_, static_cast<slong>(names_.size()), ORD_LEX);
    }
    MultiContext(const MultiContext&) = delete;
    MultiContext& operator=(const MultiContext&) = delete;
    ~MultiContext() { fmpz_mpoly_ctx_clear(ctx_); }

    const fmpz_mpoly_ctx_struct* get() const { return ctx_; }
    const std::vector<std::string>& names() const { return names_; }
    std::size_t size() const { return names_.size(); }

private:
    std::vector<std::string> names_;
    fmpz_mpoly_ctx_t ctx_;
};

using Context = std::shared_ptr<const MultiContext>;

inline Context make_context(std::vector<std::string> names) {
    return std::make_shared<const MultiContext>(std::move(names));
}

// Owns one fmpz_mpoly once it has a context and follows FLINT's ownership: init when it gets its
// context, clear on destruction, set on copy, swap on move. A default-constructed MultiPoly is
// the zero in no variables yet and owns no fmpz_mpoly; every operation takes it as the zero.
class MultiPoly {
public:
    MultiPoly() noexcept = default;

    // The zero in the variables of context, or in none for a null context.
    explicit MultiPoly(Context context) : context_(std::move(context)) {
        if (context_) fmpz_mpoly_init(poly_, ctx());
    }

    MultiPoly(const MultiPoly& other) : MultiPoly(other.context_) {
        if (context_) fmpz_mpoly_set(poly_, other.poly_, ctx());
    }

    // Leaves other the zero in no variables.
    MultiPoly(MultiPoly&& other) noexcept : context_(std::move(other.context_)) {
        *poly_ = *other.poly_;
        *other.poly_ = fmpz_mpoly_struct{};
    }

    MultiPoly& operator=(const MultiPoly& other) {
        if (this == &other) return *this;
        if (context_ && context_ == other.context_) {
            fmpz_mpoly_set(poly_, other.poly_, ctx());
            return *this;
        }
        MultiPoly copy(other);
        swap(copy);
        return *this;
    }

    // Leaves other the zero, holding on to the old value's memory: a shift of entries in a vector
    // then moves without allocating or freeing.
    MultiPoly& operator=(MultiPoly&& other) noexcept {
        if (this == &other) return *this;
        swap(other);
        if (other.context_) fmpz_mpoly_zero(other.poly_, other.ctx());
        return *this;
    }

    ~MultiPoly() {
        if (context_) fmpz_mpoly_clear(poly_, ctx());
    }

    void swap(MultiPoly& other) noexcept {
        std::swap(*poly_, *other.poly_);
        context_.swap(other.context_);
    }

    const Context& context() const { return context_; }
    // FLINT's context; the polynomial must have one.
    const fmpz_mpoly_ctx_struct* ctx() const { return context_->get(); }
    const fmpz_mpoly_struct* get() const { return poly_; }
    fmpz_mpoly_struct* get() { return poly_; }

private:
    fmpz_mpoly_t poly_{};
    Context context_;
};

// Whether a and b are in the same variables, names and order.
inline bool same_variables(const MultiPoly& a, const MultiPoly& b) {
    if (a.context() == b.context()) return true;
    return a.context() && b.context() && a.context()->names() == b.context()->names();
}

// Gives a the context c (not null) unless its own context has the same variables' count, which
// is all that FLINT's layout of the terms depends on; a becomes the zero when it changes.
inline void adopt_context(MultiPoly& a, const Context& c) {
    if (a.context() && a.context()->size() == c->size()) return;
    a = MultiPoly(c);
}

inline bool is_zero(const MultiPoly& a) { return !a.context() || fmpz_mpoly_is_zero(a.get(), a.ctx()); }

// A constant: zero or a single term without variables.
inline bool is_constant(const MultiPoly& a) { return !a.context() || fmpz_mpoly_is_fmpz(a.get(), a.ctx()); }

// Values compare equal in the same variables only.
inline bool operator==(const MultiPoly& a, const MultiPoly& b) {
    if (!same_variables(a, b)) return false;
    return !a.context() || fmpz_mpoly_equal(a.get(), b.get(), a.ctx());
}

// The results below take the variables of their operands, which must be the same (not checked),
// or those of the one that has variables.

inline MultiPoly operator*(const MultiPoly& a, const MultiPoly& b) {
    MultiPoly product(a.context() ? a.context() : b.context());
    if (a.context() && b.context()) fmpz_mpoly_mul(product.get(), a.get(), b.get(), product.ctx());
    return product;
}

inline MultiPoly operator-(const MultiPoly& a) {
    MultiPoly negation(a.context());
    if (a.context()) fmpz_mpoly_neg(negation.get(), a.get(), a.ctx());
    return negation;
}

inline MultiPoly operator-(const MultiPoly& a, const MultiPoly& b) {
    if (!b.context()) return a;
    if (!a.context()) return -b;
    MultiPoly difference(a.context());
    fmpz_mpoly_sub(difference.get(), a.get(), b.get(), a.ctx());
    return difference;
}

inline MultiPoly operator+(const MultiPoly& a, const MultiPoly& b) {
    if (!b.context()) return a;
    if (!a.context()) return b;
    MultiPoly sum(a.context());
    fmpz_mpoly_add(sum.get(), a.get(), b.get(), a.ctx());
    return sum;
}

// The constant value in the variables of context (not null).
inline MultiPoly constant(const Context& context, const fmpz_t value) {
    MultiPoly a(context);
    fmpz_mpoly_set_fmpz(a.get(), value, a.ctx());
    return a;
}

inline MultiPoly constant(const Context& context, slong value) {
    MultiPoly a(context);
    fmpz_mpoly_set_si(a.get(), value, a.ctx());
    return a;
}

// Integers held by FLINT, count fixed at construction; all zero at first.
class Integers {
public:
    explicit Integers(std::size_t count)
        : count_(count), values_(_fmpz_vec_init(static_cast<slong>(count))) {}
    Integers(const Integers&) = delete;
    Integers& operator=(const Integers&) = delete;
    ~Integers() { _fmpz_vec_clear(values_, static_cast<slong>(count_)); }

    std::size_t size() const { return count_; }
    fmpz* operator[](std::size_t i) { return values_ + i; }
    const fmpz* operator[](std::size_t i) const { return values_ + i; }

private:
    std::size_t count_;
    fmpz* values_;
};

// Exponents of one term, one per variable of a.
class TermExponents {
public:
    explicit TermExponents(const MultiPoly& a) : values_(a.context()->size()), pointers_(values_.size()) {
        for (std::size_t i = 0; i < pointers_.size(); ++i) pointers_[i] = values_[i];
    }

    // Reads the exponents of term i of a.
    void read(const MultiPoly& a, slong i) {
        fmpz_mpoly_get_term_exp_fmpz(pointers_.data(), a.get(), i, a.ctx());
    }
    const fmpz* operator[](std::size_t i) const { return values_[i]; }
    std::size_t size() const { return values_.size(); }

private:
    Integers values_;
    std::vector<fmpz*> pointers_;
};

// Adds the term coefficient * x^exponents to a, which has a context, in no particular place;
// sort_terms then orders a's terms.
inline void push_term(MultiPoly& a, const fmpz_t coefficient, fmpz* const* exponents) {
    fmpz_mpoly_push_term_fmpz_fmpz(a.get(), coefficient, exponents, a.ctx());
}

// Orders the terms pushed into a and adds up those of the same exponents, dropping zeros.
inline void sort_terms(MultiPoly& a) {
    if (!a.context()) return;
    fmpz_mpoly_sort_terms(a.get(), a.ctx());
    fmpz_mpoly_combine_like_terms(a.get(), a.ctx());
}

// A value as get_coeffs of FlintPoly reports it: an int64 when it fits, else base-16 text.
inline CoeffValue coeff_value(const fmpz_t value) {
    if (fmpz_fits_si(value)) return std::int64_t{fmpz_get_si(value)};
    return sym::detail::take_flint_string(fmpz_get_str(nullptr, 16, value));
}

struct Term {
    std::vector<CoeffValue> exponents;  // one per variable
    CoeffValue coefficient;
};

// The terms of a, leading term first in the lexicographic order.
inline std::vector<Term> get_terms(const MultiPoly& a) {
    std::vector<Term> terms;
    if (is_zero(a)) return terms;
    const slong length = fmpz_mpoly_length(a.get(), a.ctx());
    terms.reserve(static_cast<std::size_t>(length));
    TermExponents exponents(a);
    for (slong i = 0; i < length; ++i) {
        exponents.read(a, i);
        Term term{{}, coeff_value(a.get()->coeffs + i)};
        for (std::size_t v = 0; v < exponents.size(); ++v)
            term.exponents.push_back(coeff_value(exponents[v]));
        terms.push_back(std::move(term));
    }
    return terms;
}

// FLINT's pretty form with the variables' names, such as "2*d^2*s - t + 1".
inline std::string to_string(const MultiPoly& a) {
    if (!a.context()) return "0";
    std::vector<const char*> names;
    for (const std::string& name : a.context()->names()) names.push_back(name.c_str());
    return sym::detail::take_flint_string(fmpz_mpoly_get_str_pretty(a.get(), names.data(), a.ctx()));
}

// value := a at the point values (one per variable). False, value unset, when the exponents are
// too large for FLINT to evaluate.
inline bool evaluate(fmpz_t value, const MultiPoly& a, const Integers& values) {
    if (is_zero(a)) {
        fmpz_zero(value);
        return true;
    }
    std::vector<fmpz*> pointers;
    for (std::size_t i = 0; i < values.size(); ++i) pointers.push_back(const_cast<fmpz*>(values[i]));
    return fmpz_mpoly_evaluate_all_fmpz(value, a.get(), pointers.data(), a.ctx()) != 0;
}

// value := a at the point values (one per variable) modulo modulus >= 1, in [0, modulus).
inline void evaluate_mod(fmpz_t value, const MultiPoly& a, const Integers& values, const fmpz_t modulus) {
    fmpz_zero(value);
    if (is_zero(a) || fmpz_is_one(modulus)) return;
    Integers reduced(values.size());
    for (std::size_t v = 0; v < values.size(); ++v) fmpz_mod(reduced[v], values[v], modulus);
    Integers work(2);
    TermExponents exponents(a);
    for (slong i = 0; i < fmpz_mpoly_length(a.get(), a.ctx()); ++i) {
        exponents.read(a, i);
        fmpz_mod(work[0], a.get()->coeffs + i, modulus);
        for (std::size_t v = 0; v < exponents.size() && !fmpz_is_zero(work[0]); ++v) {
            fmpz_powm(work[1], reduced[v], exponents[v], modulus);
            fmpz_mul(work[0], work[0], work[1]);
            fmpz_mod(work[0], work[0], modulus);
        }
        fmpz_add(value, value, work[0]);
    }
    fmpz_mod(value, value, modulus);
}

// The value of a at point (one value per variable, each below modulus) modulo modulus >= 1.
inline std::uint64_t evaluate_mod(const MultiPoly& a, const std::vector<std::uint64_t>& point, std::uint64_t modulus) {
    if (is_zero(a)) return 0;
    nmod_t n;
    nmod_init(&n, modulus);
    const std::vector<mp_limb_t> alphas(point.begin(), point.end());
    return fmpz_mpoly_evaluate_all_nmod(a.get(), alphas.data(), a.ctx(), n);
}

// The largest exponent that a polynomial gcd or exact division takes. Above it FLINT builds
// dense arrays as long as the degree (2 GB at 2^27) and, near 2^63, overruns them; at and below
// it a univariate gcd takes a fraction of a second. (In several variables the time still grows
// with the product of the degrees that the gcd works through.)
inline constexpr slong max_gcd_exponent = slong{1} << 20;

// Whether every exponent of a is at most max_gcd_exponent.
inline bool exponents_within_gcd_bound(const MultiPoly& a) {
    // A field of `bits` bits holds exponents below 2^bits: most polynomials need no scan.
    if (is_zero(a) || a.get()->bits <= 20) return true;
    if (!fmpz_mpoly_degrees_fit_si(a.get(), a.ctx())) return false;
    std::vector<slong> degrees(a.context()->size());
    fmpz_mpoly_degrees_si(degrees.data(), a.get(), a.ctx());
    for (slong degree : degrees)
        if (degree > max_gcd_exponent) return false;
    return true;
}

// Throws std::overflow_error(message) unless every exponent of a and b is at most
// max_gcd_exponent.
inline void require_gcd_exponents(const MultiPoly& a, const MultiPoly& b, const char* message) {
    if (!exponents_within_gcd_bound(a) || !exponents_within_gcd_bound(b)) throw std::overflow_error(message);
}

// The gcd of a and b with a positive leading coefficient; zero when both are. Throws
// std::overflow_error when an exponent exceeds max_gcd_exponent.
inline MultiPoly gcd(const MultiPoly& a, const MultiPoly& b) {
    MultiPoly g(a.context() ? a.context() : b.context());
    if (!g.context()) return g;
    require_gcd_exponents(a, b, "exponents too large for a gcd");
    const MultiPoly zero(g.context());
    const MultiPoly& x = a.context() ? a : zero;
    const MultiPoly& y = b.context() ? b : zero;
    if (!fmpz_mpoly_gcd(g.get(), x.get(), y.get(), g.ctx()))
        throw std::overflow_error("exponents too large for a gcd");
    return g;
}

// a / b when b divides a exactly, else nothing; b must not be zero. Throws std::overflow_error
// when b has two or more terms and an exponent exceeds max_gcd_exponent: FLINT would work through
// up to that many terms of a quotient before it finds that none exists. (By a single term, the
// quotient has a term for each of a's.)
inline std::optional<MultiPoly> divide_exactly(const MultiPoly& a, const MultiPoly& b) {
    MultiPoly quotient(b.context());
    if (is_zero(a)) return quotient;
    if (fmpz_mpoly_length(b.get(), b.ctx()) > 1) require_gcd_exponents(a, b, "exponents too large for an exact division");
    if (!fmpz_mpoly_divides(quotient.get(), a.get(), b.get(), b.ctx())) return std::nullopt;
    return quotient;
}

// A hash of the variables and the value, equal for equal polynomials.
inline std::size_t hash_value(const MultiPoly& a) {
    std::size_t h = 0;
    auto mix = [&h](std::size_t v) { h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2); };
    if (!a.context()) return h;
    for (const std::string& name : a.context()->names()) mix(std::hash<std::string>{}(name));
    constexpr ulong prime = (ulong{1} << 61) - 1;
    TermExponents exponents(a);
    for (slong i = 0; i < fmpz_mpoly_length(a.get(), a.ctx()); ++i) {
        exponents.read(a, i);
        mix(fmpz_fdiv_ui(a.get()->coeffs + i, prime));
        for (std::size_t v = 0; v < exponents.size(); ++v) mix(fmpz_fdiv_ui(exponents[v], prime));
    }
    return h;
}

namespace detail {

// g := gcd(g, the coefficients of a) for an integer g >= 0. Stops once it is 1.
inline void integer_gcd_with(fmpz_t g, const MultiPoly& a) {
    if (is_zero(a)) return;
    const slong length = fmpz_mpoly_length(a.get(), a.ctx());
    for (slong i = 0; i < length && !fmpz_is_one(g); ++i) fmpz_gcd(g, g, a.get()->coeffs + i);
}

// |c| for a constant c that is not zero.
inline MultiPoly absolute_constant(const MultiPoly& c) {
    MultiPoly value = c;
    fmpz_abs(value.get()->coeffs, value.get()->coeffs);
    return value;
}

// gcd(a, b) with a positive leading coefficient. With a constant among them it is the integer
// gcd of the constant and the other's coefficients, without the polynomial gcd's set-up.
inline MultiPoly gcd_of(const MultiPoly& a, const MultiPoly& b) {
    const bool a_is_constant = is_constant(a) && !is_zero(a);
    if (!a_is_constant && (!is_constant(b) || is_zero(b))) return gcd(a, b);
    MultiPoly g = absolute_constant(a_is_constant ? a : b);
    integer_gcd_with(g.get()->coeffs, a_is_constant ? b : a);
    return g;
}

// Divides a by its divisor g (not zero) in place: an exact scalar division for a constant g.
inline void divide_exactly_in_place(MultiPoly& a, const MultiPoly& g, MultiPoly& work) {
    if (is_zero(a)) return;
    if (is_constant(g)) {
        fmpz_mpoly_scalar_divexact_fmpz(a.get(), a.get(), g.get()->coeffs, a.ctx());
        return;
    }
    if (fmpz_mpoly_length(g.get(), g.ctx()) > 1) require_gcd_exponents(a, g, "exponents too large for an exact division");
    adopt_context(work, a.context());
    if (!fmpz_mpoly_divides(work.get(), a.get(), g.get(), a.ctx()))
        throw std::logic_error("a divisor does not divide");
    a.swap(work);
}

// A multiple of the gcd of all coefficients of a row: g divides the row's coefficient at `first`
// and every combination of the coefficients, so it divides gcd(c, s_1, s_2, ...) for sums s_j of
// a few coefficients each with small differing weights. Such a gcd is mostly g itself, and it
// mostly reaches 1 after the first sum when the row's gcd is 1 too; the sums look at each
// coefficient once, where a gcd with each one would cost far more.
inline constexpr slong terms_per_sum = 8;

template <class Row>
MultiPoly gcd_multiple(const Row& row, typename Row::const_iterator first) {
    const Context& context = first->second.context();
    MultiPoly multiple = first->second;
    MultiPoly sum(context), weighted(context);
    auto entry = row.begin();
    while (entry != row.end() && !fmpz_mpoly_is_one(multiple.get(), context->get())) {
        fmpz_mpoly_zero(sum.get(), context->get());
        for (slong weight = 1; entry != row.end() && weight <= terms_per_sum; ++entry) {
            if (entry == first || is_zero(entry->second)) continue;
            fmpz_mpoly_scalar_mul_si(weighted.get(), entry->second.get(), weight++, context->get());
            fmpz_mpoly_add(sum.get(), sum.get(), weighted.get(), context->get());
        }
        multiple = gcd_of(multiple, sum);
    }
    return multiple;
}

// g := the gcd of g (a multiple of the row's content) and every coefficient of the row, over the
// integers once g is a constant. Stops once it is 1.
template <class Row>
void reduce_to_content(MultiPoly& g, const Row& row) {
    for (auto entry = row.begin(); entry != row.end() && !fmpz_mpoly_is_one(g.get(), g.ctx()); ++entry) {
        if (is_constant(g))
            integer_gcd_with(g.get()->coeffs, entry->second);
        else
            g = gcd_of(g, entry->second);
    }
}

// Divides every coefficient of the row by g when g divides them all, and says whether it did;
// the row is left unchanged when it does not.
template <class Row>
bool divide_if_all_divisible(Row& row, const MultiPoly& g) {
    std::vector<MultiPoly> quotients;
    quotients.reserve(row.size());
    for (const auto& entry : row) {
        auto quotient = divide_exactly(entry.second, g);
        if (!quotient) return false;
        quotients.push_back(std::move(*quotient));
    }
    auto quotient = quotients.begin();
    for (auto& entry : row) entry.second.swap(*quotient++);
    return true;
}

} // namespace detail

// Divides the row (an Equation or a FlatRow) by the gcd of all its coefficients, which has a
// positive leading coefficient, so the signs stay; a one-entry row gets the coefficient 1 whatever
// it held (a coefficient in no variables, the default zero, has no 1 to hold and stays). A row
// whose coefficients are all zero has nothing to divide by and is left unchanged, and dividing by
// 1 changes nothing. row must not be empty.
//
// The gcd starts from the coefficient of fewest terms: over the integers when it is a constant,
// else from a multiple of the gcd (gcd_multiple), which is mostly the gcd itself. Dividing every
// coefficient by that multiple shows it: when all divide, it is the gcd, and the quotients are
// the row; only otherwise is the gcd taken with each coefficient.
template <class Row>
void normalize_row(Row& row) {
    if (row.size() == 1) {
        MultiPoly& only = row.begin()->second;
        if (only.context()) fmpz_mpoly_one(only.get(), only.ctx());
        return;
    }
    auto first = row.end();
    for (auto entry = row.begin(); entry != row.end(); ++entry) {
        if (is_zero(entry->second)) continue;
        if (first == row.end() || entry->second.get()->length < first->second.get()->length) first = entry;
    }
    if (first == row.end()) return;
    MultiPoly g = is_constant(first->second) ? detail::absolute_constant(first->second)
                                             : detail::gcd_multiple(std::as_const(row), first);
    if (fmpz_mpoly_is_one(g.get(), g.ctx())) return;
    if (!is_constant(g) && detail::divide_if_all_divisible(row, g)) return;
    detail::reduce_to_content(g, std::as_const(row));
    if (fmpz_mpoly_is_one(g.get(), g.ctx())) return;
    MultiPoly work;
    for (auto& entry : row) detail::divide_exactly_in_place(entry.second, g, work);
}

// ---- Shortcuts of the elimination (core/coefficient.hpp) ---------------------------------------
// Each pays on IBP systems against the core's default: skipping products by 1 and flipping signs,
// computing in place, dividing the multipliers by their gcd (several times faster), and putting
// off a row's normalisation (the same rows with fewer gcds).

inline bool is_one(const MultiPoly& a) { return a.context() && fmpz_mpoly_is_one(a.get(), a.ctx()); }

inline bool is_minus_one(const MultiPoly& a) {
    return a.context() && fmpz_mpoly_equal_si(a.get(), -1, a.ctx());
}

inline void negate(MultiPoly& a) {
    if (a.context()) fmpz_mpoly_neg(a.get(), a.get(), a.ctx());
}

// a := a*b. A constant b is a scalar product, done without a temporary.
inline void multiply_by(MultiPoly& a, const MultiPoly& b) {
    if (!a.context()) return;
    if (is_constant(b)) {
        if (is_zero(b))
            fmpz_mpoly_zero(a.get(), a.ctx());
        else
            fmpz_mpoly_scalar_mul_fmpz(a.get(), a.get(), b.get()->coeffs, a.ctx());
        return;
    }
    fmpz_mpoly_mul(a.get(), a.get(), b.get(), a.ctx());
}

// a := a - b*c, with work as storage for the product.
inline void subtract_product(MultiPoly& a, const MultiPoly& b, const MultiPoly& c, MultiPoly& work) {
    if (is_zero(b) || is_zero(c)) return;
    adopt_context(work, b.context());
    fmpz_mpoly_mul(work.get(), b.get(), c.get(), work.ctx());
    if (!a.context()) {
        a = -work;
        return;
    }
    fmpz_mpoly_sub(a.get(), a.get(), work.get(), a.ctx());
}

// -(a*b)
inline MultiPoly negated_product(const MultiPoly& a, const MultiPoly& b) {
    MultiPoly product = a * b;
    negate(product);
    return product;
}

// With g = gcd(c0, ci), positive leading coefficient: c0/g*row - ci/g*pivot is c0*row - ci*pivot
// divided by g, so its entries vanish where those do, and since g divides the content of the
// combination, dividing by the content gives the same row either way (a one-entry row gets 1 in
// both). Writes c0/g into reduced_c0 and divides ci by g when g is neither 0 nor 1, and returns
// whether it did.
inline bool divide_common_factor(const MultiPoly& c0, MultiPoly& ci, MultiPoly& reduced_c0) {
    if (is_one(c0) || is_minus_one(c0)) return false;
    const MultiPoly g = detail::gcd_of(c0, ci);
    if (is_zero(g) || is_one(g)) return false;
    MultiPoly work;
    reduced_c0 = c0;
    detail::divide_exactly_in_place(reduced_c0, g, work);
    detail::divide_exactly_in_place(ci, g, work);
    return true;
}

// A row of two or more entries may wait: its content has a positive leading coefficient, as
// every factor that reducing it meanwhile gathers, so dividing by the content once the row is
// seen gives the same row (FlintPoly's can_defer_normalize says why). A one-entry row becomes 1
// whatever its sign and is normalised at once. Where the rows of a dense system gather the
// pivots' factors step after step (Bareiss's growth), normalising at once would be cheaper; IBP
// systems mostly gather constants and gain by waiting.
template <class Row>
bool can_defer_normalize(const Row& row) {
    return row.size() >= 2;
}

// FLINT keeps caches per thread (of its integers, among others), freed only when the thread
// asks: a thread that the core started asks before it ends.
inline void end_thread(std::type_identity<MultiPoly>) { flint_cleanup(); }

// FLINT's gcds, and so normalize_row's and divide_common_factor's divisors, have a positive
// leading coefficient, and a normalised row is primitive: one form up to its sign.
inline int leading_sign(const MultiPoly& a) { return fmpz_sgn(a.get()->coeffs) < 0 ? -1 : 1; }

static_assert(Coefficient<MultiPoly>);

} // namespace veldra::multi
