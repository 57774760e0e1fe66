// ModPoly: a polynomial in named variables with coefficients modulo a word-size prime, the
// coefficient of the modular images of an exact solve. Rows are normalised canonically (divided
// by the gcd of their entries, the leading coefficient of the first entry made 1), so that the
// rows of one system solved modulo different primes are images of the same rational rows.
#pragma once

#include <cstddef>
#include <memory>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include <flint/flint.h>
#include <flint/nmod_mpoly.h>
#include <flint/ulong_extras.h>

#include "../core/coefficient.hpp"
#include "../core/containers.hpp"

namespace veldra::modular {

// The variables and the prime, with FLINT's context for them: lexicographic order, the first
// variable most significant, as MultiPoly's. Shared by the polynomials made in it, never changed.
class ModContext {
public:
    // names must not be empty; prime must be a prime below 2^64 (not checked).
    ModContext(std::vector<std::string> names, mp_limb_t prime) : names_(std::move(names)) {
        nmod_mpoly_ctx_init(ctx_, static_cast<slong>(names_.size()), ORD_LEX, prime);
    }
    ModContext(const ModContext&) = delete;
    ModContext& operator=(const ModContext&) = delete;
    ~ModContext() { nmod_mpoly_ctx_clear(ctx_); }

    const nmod_mpoly_ctx_struct* get() const { return ctx_; }
    const std::vector<std::string>& names() const { return names_; }
    std::size_t size() const { return names_.size(); }
    mp_limb_t prime() const { return ctx_->mod.n; }

private:
    std::vector<std::string> names_;
    nmod_mpoly_ctx_t ctx_;
};

using ModContextPtr = std::shared_ptr<const ModContext>;

inline ModContextPtr make_mod_context(std::vector<std::string> names, mp_limb_t prime) {
    return std::make_shared<const ModContext>(std::move(names), prime);
}

// Owns one nmod_mpoly once it has a context, with FLINT's ownership: init, clear, set on copy,
// swap on move. A default-constructed ModPoly is the zero in no context and owns nothing; every
// operation takes it as the zero.
class ModPoly {
public:
    ModPoly() noexcept = default;

    explicit ModPoly(ModContextPtr context) : context_(std::move(context)) {
        if (context_) nmod_mpoly_init(poly_, ctx());
    }

    ModPoly(const ModPoly& other) : ModPoly(other.context_) {
        if (context_) nmod_mpoly_set(poly_, other.poly_, ctx());
    }

    ModPoly(ModPoly&& other) noexcept : context_(std::move(other.context_)) {
        *poly_ = *other.poly_;
        *other.poly_ = nmod_mpoly_struct{};
    }

    ModPoly& operator=(const ModPoly& other) {
        if (this == &other) return *this;
        if (context_ && context_ == other.context_) {
            nmod_mpoly_set(poly_, other.poly_, ctx());
            return *this;
        }
        ModPoly copy(other);
        swap(copy);
        return *this;
    }

    // Leaves other the zero, holding on to the old value's memory.
    ModPoly& operator=(ModPoly&& other) noexcept {
        if (this == &other) return *this;
        swap(other);
        if (other.context_) nmod_mpoly_zero(other.poly_, other.ctx());
        return *this;
    }

    ~ModPoly() {
        if (context_) nmod_mpoly_clear(poly_, ctx());
    }

    void swap(ModPoly& other) noexcept {
        std::swap(*poly_, *other.poly_);
        context_.swap(other.context_);
    }

    const ModContextPtr& context() const { return context_; }
    // FLINT's context; the polynomial must have one.
    const nmod_mpoly_ctx_struct* ctx() const { return context_->get(); }
    const nmod_mpoly_struct* get() const { return poly_; }
    nmod_mpoly_struct* get() { return poly_; }

private:
    nmod_mpoly_t poly_{};
    ModContextPtr context_;
};

// Gives a the context c unless it has one already (all polynomials of a solve share one).
inline void adopt_context(ModPoly& a, const ModContextPtr& c) {
    if (!a.context()) a = ModPoly(c);
}

inline bool is_zero(const ModPoly& a) { return !a.context() || nmod_mpoly_is_zero(a.get(), a.ctx()); }

// Zero or a single term without variables.
inline bool is_constant(const ModPoly& a) { return !a.context() || nmod_mpoly_is_ui(a.get(), a.ctx()); }

inline bool operator==(const ModPoly& a, const ModPoly& b) {
    if (is_zero(a) || is_zero(b)) return is_zero(a) && is_zero(b);
    return a.context()->prime() == b.context()->prime() && nmod_mpoly_equal(a.get(), b.get(), a.ctx());
}

// The operands of the arithmetic share their context, or one has none.

inline ModPoly operator*(const ModPoly& a, const ModPoly& b) {
    ModPoly product(a.context() ? a.context() : b.context());
    if (a.context() && b.context()) nmod_mpoly_mul(product.get(), a.get(), b.get(), product.ctx());
    return product;
}

inline ModPoly operator-(const ModPoly& a) {
    ModPoly negation(a.context());
    if (a.context()) nmod_mpoly_neg(negation.get(), a.get(), a.ctx());
    return negation;
}

inline ModPoly operator-(const ModPoly& a, const ModPoly& b) {
    if (!b.context()) return a;
    if (!a.context()) return -b;
    ModPoly difference(a.context());
    nmod_mpoly_sub(difference.get(), a.get(), b.get(), a.ctx());
    return difference;
}

inline ModPoly operator+(const ModPoly& a, const ModPoly& b) {
    if (!b.context()) return a;
    if (!a.context()) return b;
    ModPoly sum(a.context());
    nmod_mpoly_add(sum.get(), a.get(), b.get(), a.ctx());
    return sum;
}

// The monic gcd of a and b; zero when both are. Throws std::overflow_error when FLINT cannot
// take it (exponents too large).
inline ModPoly gcd(const ModPoly& a, const ModPoly& b) {
    ModPoly g(a.context() ? a.context() : b.context());
    if (!g.context()) return g;
    const ModPoly zero(g.context());
    if (!nmod_mpoly_gcd(g.get(), (a.context() ? a : zero).get(), (b.context() ? b : zero).get(), g.ctx()))
        throw std::overflow_error("exponents too large for a gcd");
    return g;
}

// The leading coefficient, in the lexicographic order; a must not be zero.
inline mp_limb_t leading_coefficient(const ModPoly& a) { return a.get()->coeffs[0]; }

namespace detail {

// a := a/g for a divisor g of a that is no constant.
inline void divide_exactly_in_place(ModPoly& a, const ModPoly& g, ModPoly& work) {
    if (is_zero(a)) return;
    adopt_context(work, a.context());
    if (!nmod_mpoly_divides(work.get(), a.get(), g.get(), a.ctx()))
        throw std::logic_error("a divisor does not divide");
    a.swap(work);
}

inline void scale(ModPoly& a, mp_limb_t factor) {
    if (!is_zero(a)) nmod_mpoly_scalar_mul_ui(a.get(), a.get(), factor, a.ctx());
}

// A multiple of the gcd of the row's coefficients, from the one at `first` and weighted sums of
// eight others at a time (as MultiPoly's normalize_row): mostly the gcd itself, found with a gcd
// per sum instead of one per coefficient.
inline constexpr mp_limb_t terms_per_sum = 8;

template <class Row>
ModPoly gcd_multiple(const Row& row, typename Row::const_iterator first) {
    const ModContextPtr& context = first->second.context();
    ModPoly multiple = first->second;
    ModPoly sum(context), weighted(context);
    auto entry = row.begin();
    while (entry != row.end() && !is_constant(multiple)) {
        nmod_mpoly_zero(sum.get(), context->get());
        for (mp_limb_t weight = 1; entry != row.end() && weight <= terms_per_sum; ++entry) {
            if (entry == first || is_zero(entry->second)) continue;
            nmod_mpoly_scalar_addmul_ui(sum.get(), sum.get(), entry->second.get(), weight++, context->get());
        }
        multiple = gcd(multiple, sum);
    }
    return multiple;
}

// Divides every coefficient by g when g divides them all, and says whether it did; otherwise the
// row is unchanged.
template <class Row>
bool divide_if_all_divisible(Row& row, const ModPoly& g) {
    std::vector<ModPoly> quotients;
    quotients.reserve(row.size());
    for (const auto& entry : row) {
        ModPoly quotient(g.context());
        if (!is_zero(entry.second) && !nmod_mpoly_divides(quotient.get(), entry.second.get(), g.get(), g.ctx()))
            return false;
        quotients.push_back(std::move(quotient));
    }
    auto quotient = quotients.begin();
    for (auto& entry : row) entry.second.swap(*quotient++);
    return true;
}

} // namespace detail

// Divides the row (an Equation or a FlatRow) by the monic gcd of its coefficients and then by the
// leading coefficient of its first entry, which becomes 1: the row's canonical form, whatever
// factor it held. A row whose coefficients are all zero is left unchanged; row must not be empty.
template <class Row>
void normalize_row(Row& row) {
    if (row.size() == 1) {
        ModPoly& only = row.begin()->second;
        if (only.context()) nmod_mpoly_one(only.get(), only.ctx());
        return;
    }
    auto first = row.end();
    for (auto entry = row.begin(); entry != row.end(); ++entry) {
        if (is_zero(entry->second)) continue;
        if (first == row.end() || entry->second.get()->length < first->second.get()->length) first = entry;
    }
    if (first == row.end()) return;
    if (!is_constant(first->second)) {
        ModPoly g = detail::gcd_multiple(std::as_const(row), first);
        if (!is_constant(g) && !detail::divide_if_all_divisible(row, g)) {
            for (auto entry = row.begin(); entry != row.end() && !is_constant(g); ++entry)
                if (!is_zero(entry->second)) g = gcd(g, entry->second);
            if (!is_constant(g)) {
                ModPoly work;
                for (auto& entry : row) detail::divide_exactly_in_place(entry.second, g, work);
            }
        }
    }
    const ModPoly& lead = row.begin()->second;
    if (is_zero(lead)) return;
    const mp_limb_t c = leading_coefficient(lead);
    if (c == 1) return;
    const mp_limb_t inverse = n_invmod(c, lead.context()->prime());
    for (auto& entry : row) detail::scale(entry.second, inverse);
}

// ---- Shortcuts of the elimination (core/coefficient.hpp) ---------------------------------------

inline bool is_one(const ModPoly& a) { return a.context() && nmod_mpoly_is_one(a.get(), a.ctx()); }

inline bool is_minus_one(const ModPoly& a) {
    return a.context() && nmod_mpoly_equal_ui(a.get(), a.context()->prime() - 1, a.ctx());
}

inline void negate(ModPoly& a) {
    if (a.context()) nmod_mpoly_neg(a.get(), a.get(), a.ctx());
}

inline void multiply_by(ModPoly& a, const ModPoly& b) {
    if (!a.context()) return;
    if (is_constant(b)) {
        if (is_zero(b))
            nmod_mpoly_zero(a.get(), a.ctx());
        else
            nmod_mpoly_scalar_mul_ui(a.get(), a.get(), b.get()->coeffs[0], a.ctx());
        return;
    }
    nmod_mpoly_mul(a.get(), a.get(), b.get(), a.ctx());
}

inline void subtract_product(ModPoly& a, const ModPoly& b, const ModPoly& c, ModPoly& work) {
    if (is_zero(b) || is_zero(c)) return;
    if (!a.context()) {
        a = -(b * c);
        return;
    }
    if (is_constant(b) || is_constant(c)) {
        const bool b_constant = is_constant(b);
        const mp_limb_t scalar = (b_constant ? b : c).get()->coeffs[0];
        nmod_mpoly_scalar_addmul_ui(a.get(), a.get(), (b_constant ? c : b).get(),
                                    a.context()->prime() - scalar, a.ctx());
        return;
    }
    adopt_context(work, b.context());
    nmod_mpoly_mul(work.get(), b.get(), c.get(), work.ctx());
    nmod_mpoly_sub(a.get(), a.get(), work.get(), a.ctx());
}

inline ModPoly negated_product(const ModPoly& a, const ModPoly& b) {
    ModPoly product = a * b;
    negate(product);
    return product;
}

// Over a field a constant c0 is a unit: ci/c0 against the multiplier 1 combines the row without
// multiplying its own entries, and the combination is c0*row - ci*pivot divided by c0. Otherwise
// both are divided by their monic gcd g when it is no constant. Either way the combination only
// changes by a factor, which normalize_row takes out.
inline bool divide_common_factor(const ModPoly& c0, ModPoly& ci, ModPoly& reduced_c0) {
    if (is_one(c0) || is_zero(c0) || is_zero(ci)) return false;
    if (is_constant(c0)) {
        const mp_limb_t prime = c0.context()->prime();
        detail::scale(ci, n_invmod(c0.get()->coeffs[0], prime));
        reduced_c0 = ModPoly(c0.context());
        nmod_mpoly_one(reduced_c0.get(), reduced_c0.ctx());
        return true;
    }
    const ModPoly g = gcd(c0, ci);
    if (is_constant(g)) return false;
    ModPoly work;
    reduced_c0 = c0;
    detail::divide_exactly_in_place(reduced_c0, g, work);
    detail::divide_exactly_in_place(ci, g, work);
    return true;
}

// normalize_row takes out whatever factor a row gathers, so it may wait; a one-entry row becomes
// 1 at once.
template <class Row>
bool can_defer_normalize(const Row& row) {
    return row.size() >= 2;
}

// FLINT keeps caches per thread (of its integers, among others), freed only when the thread
// asks: a thread that the core started asks before it ends.
inline void end_thread(std::type_identity<ModPoly>) { flint_cleanup(); }

// normalize_row divides by the monic gcd and makes the first entry's leading coefficient 1.
inline bool rows_are_canonical(std::type_identity<ModPoly>) { return true; }

static_assert(Coefficient<ModPoly>);

} // namespace veldra::modular
