// Rows with rational coefficients built from their images modulo several primes: Chinese
// remaindering of the residues term by term and rational reconstruction. An image is a solve's
// rows in canonical form (modular/mod_poly.hpp), flattened to exponents and residues so that
// images from different primes compare without a context.
#pragma once

#include <algorithm>
#include <cstddef>
#include <memory>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

#include <flint/flint.h>
#include <flint/fmpq.h>
#include <flint/fmpz.h>
#include <flint/fmpz_vec.h>
#include <flint/nmod_mpoly.h>
#include <flint/ulong_extras.h>

#include "../core/containers.hpp"
#include "mod_poly.hpp"

namespace veldra::modular {

// One coefficient: its terms' exponents, variables() values per term, leading term first, and
// their residues.
struct CoefficientImage {
    std::vector<ulong> exponents;
    std::vector<mp_limb_t> residues;
};

struct RowImage {
    IntegralId pivot;
    std::vector<IntegralId> ids;  // ascending
    std::vector<CoefficientImage> coefficients;
};

// The rows of one solve modulo prime, in the solve's order.
struct Image {
    mp_limb_t prime = 0;
    std::vector<RowImage> rows;
};

// The image of a row list over ModPoly, each row normalised canonically first. The core returns
// the rows it reduced normalised, and the others as given, which is canonical for a system of
// canonical equations; so only a row whose first leading coefficient is not 1 is normalised here,
// which spares a gcd per row. An empty row, one that was not wanted, stays empty: its pivot alone.
inline Image image_of(RowList<ModPoly>& rows, mp_limb_t prime) {
    Image image{prime, {}};
    image.rows.reserve(rows.size());
    for (auto& [pivot, equation] : rows) {
        if (equation.empty()) {
            image.rows.push_back({pivot, {}, {}});
            continue;
        }
        const ModPoly& first = equation.begin()->second;
        if (is_zero(first) || leading_coefficient(first) != 1) normalize_row(equation);
        RowImage row{pivot, {}, {}};
        for (const auto& [id, coefficient] : equation) {
            if (is_zero(coefficient)) continue;
            const std::size_t variables = coefficient.context()->size();
            const slong length = nmod_mpoly_length(coefficient.get(), coefficient.ctx());
            CoefficientImage c;
            c.exponents.resize(static_cast<std::size_t>(length) * variables);
            c.residues.resize(static_cast<std::size_t>(length));
            for (slong i = 0; i < length; ++i) {
                nmod_mpoly_get_term_exp_ui(c.exponents.data() + static_cast<std::size_t>(i) * variables,
                                           coefficient.get(), i, coefficient.ctx());
                c.residues[static_cast<std::size_t>(i)] = coefficient.get()->coeffs[i];
            }
            row.ids.push_back(id);
            row.coefficients.push_back(std::move(c));
        }
        image.rows.push_back(std::move(row));
    }
    return image;
}

// Whether a and b have the same pivots, ids and monomials, whatever their residues.
inline bool same_structure(const Image& a, const Image& b) {
    if (a.rows.size() != b.rows.size()) return false;
    for (std::size_t r = 0; r < a.rows.size(); ++r) {
        const RowImage &x = a.rows[r], &y = b.rows[r];
        if (x.pivot != y.pivot || x.ids != y.ids) return false;
        for (std::size_t k = 0; k < x.coefficients.size(); ++k)
            if (x.coefficients[k].exponents != y.coefficients[k].exponents) return false;
    }
    return true;
}

// How generic an image's structure looks: a prime can only lower the rank, take later pivots
// (the pivots of ascending ids are the first columns that raise the rank), and lose terms to a
// vanishing coefficient. A larger key is the more generic; images of a smaller key are dropped.
struct StructureKey {
    std::size_t rank = 0;
    std::vector<IntegralId> pivots;  // ascending
    std::size_t entries = 0;
    std::size_t terms = 0;

    friend bool operator<(const StructureKey& a, const StructureKey& b) {
        if (a.rank != b.rank) return a.rank < b.rank;
        if (a.pivots != b.pivots) return b.pivots < a.pivots;  // earlier pivots are more generic
        return std::tie(a.entries, a.terms) < std::tie(b.entries, b.terms);
    }
    friend bool operator==(const StructureKey&, const StructureKey&) = default;
};

inline StructureKey structure_key(const Image& image) {
    StructureKey key;
    key.rank = image.rows.size();
    for (const RowImage& row : image.rows) {
        key.pivots.push_back(row.pivot);
        key.entries += row.ids.size();
        for (const CoefficientImage& c : row.coefficients) key.terms += c.residues.size();
    }
    std::sort(key.pivots.begin(), key.pivots.end());
    return key;
}

// Rational numbers held by FLINT, one per term.
class Rationals {
public:
    explicit Rationals(std::size_t count) : values_(count) {
        for (auto& v : values_) fmpq_init(v.q);
    }
    Rationals(const Rationals&) = delete;
    Rationals& operator=(const Rationals&) = delete;
    ~Rationals() {
        for (auto& v : values_) fmpq_clear(v.q);
    }
    std::size_t size() const { return values_.size(); }
    fmpq* operator[](std::size_t i) { return values_[i].q; }
    const fmpq* operator[](std::size_t i) const { return values_[i].q; }

private:
    struct Value {
        fmpq_t q;
    };
    std::vector<Value> values_;
};

// Integers held by FLINT, count fixed at construction; all zero at first.
class Residues {
public:
    explicit Residues(std::size_t count) : count_(count), values_(_fmpz_vec_init(static_cast<slong>(count))) {}
    Residues(const Residues&) = delete;
    Residues& operator=(const Residues&) = delete;
    ~Residues() { _fmpz_vec_clear(values_, static_cast<slong>(count_)); }
    std::size_t size() const { return count_; }
    fmpz* operator[](std::size_t i) { return values_ + i; }

private:
    std::size_t count_;
    fmpz* values_;
};

// The residues of images of one structure combined modulo the product of their primes, and the
// rational numbers reconstructed from them.
class RationalRows {
public:

    // The first image fixes the structure.
    explicit RationalRows(Image first) : structure_(std::move(first)), residues_(count_terms(structure_)) {
        fmpz_init_set_ui(modulus_, 1);
        add(structure_);
    }
    RationalRows(const RationalRows&) = delete;
    RationalRows& operator=(const RationalRows&) = delete;
    ~RationalRows() { fmpz_clear(modulus_); }

    const Image& structure() const { return structure_; }
    std::size_t primes() const { return primes_; }

    // Combines an image of the same structure (same_structure) from a prime not seen yet.
    void add(const Image& image) {
        std::size_t t = 0;
        for (const RowImage& row : image.rows)
            for (const CoefficientImage& c : row.coefficients)
                for (mp_limb_t residue : c.residues) {
                    if (primes_ == 0)
                        fmpz_set_ui(residues_[t], residue);
                    else
                        fmpz_CRT_ui(residues_[t], residues_[t], modulus_, residue, image.prime, 0);
                    ++t;
                }
        fmpz_mul_ui(modulus_, modulus_, image.prime);
        ++primes_;
        reconstructed_.reset();
    }

    // The rational number of every term, in the order of the images' terms, when each has one
    // that the residues determine, else null. A canonical row is an integer row divided by its
    // first leading coefficient, so the terms of a row share a denominator: once a term gives it,
    // the others times it are mostly integers, which need a modulus above twice their size only,
    // where a fraction needs one above twice its numerator times its denominator. A term counts as
    // such an integer when its symmetric residue is `margin` bits below the modulus, and a
    // fraction when its numerator and denominator together are; a random residue passes either
    // with a chance of about 2^-margin, so the margin grows with the number of rows (a row mostly
    // meets its denominator at its first terms, and its integers after that), which keeps
    // the chance that a wrong guess spoils the result small. A wrong guess fails the check by a
    // further prime (matches) like any other; it only costs that prime.
    const Rationals* reconstruct() {
        if (reconstructed_) return reconstructed_->get();
        auto values = std::make_unique<Rationals>(residues_.size());
        fmpz_t common, x, n, d;
        fmpz_init(common);
        fmpz_init(x);
        fmpz_init(n);
        fmpz_init(d);
        const flint_bitcnt_t modulus_bits = fmpz_bits(modulus_);
        const flint_bitcnt_t margin = 8 + FLINT_BIT_COUNT(structure_.rows.size());
        fmpz_t bound;
        fmpz_init(bound);
        if (modulus_bits > margin + 2) fmpz_setbit(bound, (modulus_bits - margin) / 2);
        std::size_t t = 0;
        bool found = true;
        for (const RowImage& row : structure_.rows) {
            fmpz_one(common);
            for (const CoefficientImage& c : row.coefficients)
                for (std::size_t i = 0; i < c.residues.size() && found; ++i, ++t) {
                    fmpz_mul(x, residues_[t], common);
                    fmpz_mod(x, x, modulus_);
                    fmpz_smod(n, x, modulus_);
                    // Of an integer and a fraction of its own, both possible, the smaller.
                    const bool integer = fmpz_bits(n) + margin <= modulus_bits;
                    if (integer && fmpz_bits(n) <= fmpz_bits(bound)) {
                        fmpq_set_fmpz_frac((*values)[t], n, common);
                    } else if (fmpq_reconstruct_fmpz_2((*values)[t], residues_[t], modulus_, bound, bound)) {
                        fmpz_lcm(common, common, fmpq_denref((*values)[t]));
                    } else if (integer) {
                        fmpq_set_fmpz_frac((*values)[t], n, common);
                    } else if (_fmpq_reconstruct_fmpz_2(n, d, x, modulus_, bound, bound)) {
                        // A fraction too large alone whose denominator shares a factor with the
                        // row's.
                        fmpz_mul(common, common, d);
                        fmpq_set_fmpz_frac((*values)[t], n, common);
                    } else {
                        found = false;
                    }
                }
        }
        fmpz_clear(common);
        fmpz_clear(x);
        fmpz_clear(n);
        fmpz_clear(d);
        fmpz_clear(bound);
        if (!found) values.reset();
        reconstructed_.emplace(std::move(values));
        return reconstructed_->get();
    }

    // Whether the reconstructed numbers reduce to the residues of image, of the same structure.
    bool matches(const Image& image) {
        const Rationals* values = reconstruct();
        if (values == nullptr) return false;
        const mp_limb_t p = image.prime;
        std::size_t t = 0;
        for (const RowImage& row : image.rows)
            for (const CoefficientImage& c : row.coefficients)
                for (mp_limb_t residue : c.residues) {
                    const fmpq* q = (*values)[t++];
                    const mp_limb_t den = fmpz_fdiv_ui(fmpq_denref(q), p);
                    if (den == 0) return false;
                    const mp_limb_t num = fmpz_fdiv_ui(fmpq_numref(q), p);
                    if (n_mulmod2_preinv(num, n_invmod(den, p), p, n_preinvert_limb(p)) != residue) return false;
                }
        return true;
    }

private:
    static std::size_t count_terms(const Image& image) {
        std::size_t count = 0;
        for (const RowImage& row : image.rows)
            for (const CoefficientImage& c : row.coefficients) count += c.residues.size();
        return count;
    }

    Image structure_;
    Residues residues_;
    fmpz_t modulus_;
    std::size_t primes_ = 0;
    std::optional<std::unique_ptr<Rationals>> reconstructed_;
};

} // namespace veldra::modular
