// The exact solve of a MultiPoly system from its images modulo word-size primes: the core's solve
// over ModPoly for one prime after another, Chinese remaindering and rational reconstruction of
// the canonical rows, until one more prime confirms the result. The integers of the elimination
// never grow past a word; only the final rows' do.
#pragma once

#include <cstddef>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <flint/flint.h>
#include <flint/fmpq.h>
#include <flint/fmpz.h>
#include <flint/fmpz_mpoly.h>
#include <flint/nmod_mpoly.h>
#include <flint/ulong_extras.h>

#include "../core/containers.hpp"
#include "../core/solve_ibps.hpp"
#include "../symbolic/multi_poly.hpp"
#include "mod_poly.hpp"
#include "point_check.hpp"
#include "rational_rows.hpp"

namespace veldra::modular {

using multi::MultiPoly;

// The image of a modulo the prime of context. Throws std::overflow_error for exponents that do
// not fit a word.
inline ModPoly reduce_mod(const MultiPoly& a, const ModContextPtr& context) {
    ModPoly image(context);
    if (multi::is_zero(a)) return image;
    if (!fmpz_mpoly_degrees_fit_si(a.get(), a.ctx())) throw std::overflow_error("exponents too large");
    const mp_limb_t prime = context->prime();
    std::vector<ulong> exponents(context->size());
    const slong length = fmpz_mpoly_length(a.get(), a.ctx());
    for (slong i = 0; i < length; ++i) {
        const mp_limb_t residue = fmpz_fdiv_ui(a.get()->coeffs + i, prime);
        if (residue == 0) continue;
        fmpz_mpoly_get_term_exp_ui(exponents.data(), a.get(), i, a.ctx());
        // Terms come leading first, the order nmod_mpoly keeps them in.
        nmod_mpoly_push_term_ui_ui(image.get(), residue, exponents.data(), image.ctx());
    }
    return image;
}

// The system modulo the prime of context, each equation in canonical form; coefficients that
// vanish there are no terms, and equations left without terms are dropped.
inline EquationSystem<ModPoly> reduce_system(const EquationSystem<MultiPoly>& ibps, const ModContextPtr& context) {
    EquationSystem<ModPoly> images;
    images.reserve(ibps.size());
    for (const Equation<MultiPoly>& equation : ibps) {
        Equation<ModPoly> image;
        for (const auto& [id, coefficient] : equation) {
            ModPoly c = reduce_mod(coefficient, context);
            if (!is_zero(c)) image.emplace_hint(image.end(), id, std::move(c));
        }
        if (image.empty()) continue;
        normalize_row(image);
        images.push_back(std::move(image));
    }
    return images;
}

// Primes below 2^63, the largest first.
class DescendingPrimes {
public:
    mp_limb_t operator()() {
        do next_ -= 2;
        while (!n_is_prime(next_));
        return next_;
    }

private:
    mp_limb_t next_ = (mp_limb_t{1} << 63) + 1;
};

// The integer rows of the reconstructed rational rows: each row's denominators cleared and its
// integer content divided out, which leaves its first entry's leading coefficient positive (it
// is 1 in the canonical rows).
inline RowList<MultiPoly> integer_rows(const Image& structure, const Rationals& values,
                                       const multi::Context& context) {
    RowList<MultiPoly> rows;
    rows.reserve(structure.rows.size());
    const std::size_t variables = context->size();
    fmpz_t scale, content, value;
    fmpz_init(scale);
    fmpz_init(content);
    fmpz_init(value);
    std::size_t t = 0;
    for (const RowImage& row : structure.rows) {
        std::size_t terms = 0;
        for (const CoefficientImage& c : row.coefficients) terms += c.residues.size();
        fmpz_one(scale);
        for (std::size_t k = t; k < t + terms; ++k) fmpz_lcm(scale, scale, fmpq_denref(values[k]));
        fmpz_zero(content);
        for (std::size_t k = t; k < t + terms; ++k) {
            fmpz_divexact(value, scale, fmpq_denref(values[k]));
            fmpz_mul(value, value, fmpq_numref(values[k]));
            fmpz_gcd(content, content, value);
        }
        Equation<MultiPoly> equation;
        for (std::size_t e = 0; e < row.ids.size(); ++e) {
            const CoefficientImage& c = row.coefficients[e];
            MultiPoly poly(context);
            for (std::size_t i = 0; i < c.residues.size(); ++i, ++t) {
                fmpz_divexact(value, scale, fmpq_denref(values[t]));
                fmpz_mul(value, value, fmpq_numref(values[t]));
                fmpz_divexact(value, value, content);
                fmpz_mpoly_push_term_fmpz_ui(poly.get(), value, c.exponents.data() + i * variables, poly.ctx());
            }
            equation.emplace_hint(equation.end(), row.ids[e], std::move(poly));
        }
        rows.emplace_back(row.pivot, std::move(equation));
    }
    fmpz_clear(scale);
    fmpz_clear(content);
    fmpz_clear(value);
    return rows;
}

// What a modular solve did: primes whose images were combined, dropped for their structure, and
// solved in all.
struct ModularReport {
    std::size_t combined = 0;
    std::size_t dropped = 0;
    std::size_t solved = 0;
};

// Stops a solve that no prime confirms: past this many primes the result's integers would have
// tens of thousands of bits.
inline constexpr std::size_t max_primes = 512;

// The image of ibps modulo prime: the core's solve over ModPoly, rows canonical and flattened.
// names are the variables of ibps's polynomials. With keep (pivots, ascending), the rows of other
// pivots are empty, and only those that the wanted rows need are solved (gauss_bwd_elim).
// report(phase, done, total) hears how far the solve is (core/progress.hpp). The back
// substitution runs on `threads` threads, to the same image.
template <class Report = progress::NoReport>
Image solve_image(const EquationSystem<MultiPoly>& ibps, const std::vector<std::string>& names,
                  mp_limb_t prime, const std::vector<IntegralId>* keep = nullptr, const Report& report = {},
                  std::size_t threads = 1) {
    const ModContextPtr mod_context = make_mod_context(names, prime);
    RowList<ModPoly> rows = solve_ibps(reduce_system(ibps, mod_context), false, report, threads, keep);
    return image_of(rows, prime);
}

// The context of the first polynomial of ibps; null when it holds none.
inline multi::Context context_of(const EquationSystem<MultiPoly>& ibps) {
    for (const auto& equation : ibps)
        for (const auto& entry : equation)
            if (entry.second.context()) return entry.second.context();
    return {};
}

// Combines images given in the order of their primes, deterministically whoever computed them:
// images of a less generic structure than another's (StructureKey) are dropped, and the rows are
// settled once they reconstruct from the images of one structure and pass the check: with a
// check given (PointChecks), rows that agree with the system at a random point; without, a
// further prime's image that agrees with them.
class ImageCombiner {
public:
    enum class Status { combined, dropped, confirmed };
    // Whether the rows reconstructed (RationalRows::reconstruct) from images of that structure
    // are the system's.
    using Check = std::function<bool(const Image& structure, const Rationals& values)>;

    explicit ImageCombiner(multi::Context context, Check check = {})
        : context_(std::move(context)), check_(std::move(check)) {}

    // Takes the image of the next prime; not to be called once settled.
    Status add(Image image) {
        ++counts_.solved;
        const StructureKey key = structure_key(image);
        if (best_ && key < *best_) return Status::dropped;
        if (!best_ || *best_ < key) {
            candidates_.clear();
            best_ = key;
        }
        RationalRows* same = nullptr;
        for (const auto& candidate : candidates_)
            if (same_structure(candidate->structure(), image)) same = candidate.get();
        if (same == nullptr) {
            candidates_.push_back(std::make_unique<RationalRows>(std::move(image)));
            if (!check_) return Status::combined;
            same = candidates_.back().get();
        } else if (!check_ && same->matches(image)) {
            // The confirming prime is neither combined nor dropped.
            settle(same, same->primes() + 1);
            return Status::confirmed;
        } else {
            same->add(image);
        }
        if (check_) {
            const Rationals* values = same->reconstruct();
            if (values != nullptr && check_(same->structure(), *values)) {
                settle(same, same->primes());
                return Status::confirmed;
            }
        }
        return Status::combined;
    }

    bool settled() const { return settled_ != nullptr; }
    // Primes taken so far; once settled, also those combined and dropped.
    const ModularReport& report() const { return counts_; }

    // The integer rows of the settled result; only once settled.
    RowList<MultiPoly> rows() { return integer_rows(settled_->structure(), *settled_->reconstruct(), context_); }

    static const char* text(Status status) {
        switch (status) {
        case Status::combined: return "combined";
        case Status::dropped: return "dropped";
        case Status::confirmed: return "confirmed";
        }
        return "";
    }

private:
    // taken: the primes that went into the settled rows, the confirming one included.
    void settle(RationalRows* rows, std::size_t taken) {
        settled_ = rows;
        counts_.combined = rows->primes();
        counts_.dropped = counts_.solved - taken;
    }

    multi::Context context_;
    Check check_;
    ModularReport counts_;
    std::optional<StructureKey> best_;
    std::vector<std::unique_ptr<RationalRows>> candidates_;  // of the best structure
    RationalRows* settled_ = nullptr;
};

// The check of an ImageCombiner at random points of ibps, whose polynomials are in context.
inline ImageCombiner::Check point_checks(const EquationSystem<MultiPoly>& ibps, const multi::Context& context) {
    auto checks = std::make_shared<PointChecks>(ibps);
    const std::size_t variables = context->size();
    return [checks, variables](const Image& structure, const Rationals& values) {
        return (*checks)(structure, values, variables);
    };
}

// The line a modular solve writes for the k-th prime with verbose.
inline void print_prime(std::size_t k, mp_limb_t prime, ImageCombiner::Status status) {
    std::printf("Prime %zu: %lu %s\n", k, static_cast<unsigned long>(prime), ImageCombiner::text(status));
    std::fflush(stdout);
}

// The rows of solve_ibps(ibps) over the rationals, each with its denominators cleared, its integer
// content and the gcd of its coefficients divided out, and the leading coefficient of its pivot's
// coefficient positive; the rows of veldra_multi's solve_ibps up to their sign (whose sign comes
// from the signs of the factors divided out on the way, which images modulo a prime do not know).
// With keep (pivots, ascending), the rows of other pivots come back empty, and the images hold
// only the wanted rows and solve only those they need (solve_image).
// ibps holds no zero coefficient and its polynomials share their variables. The images of
// next_prime's primes go to an ImageCombiner in turn, checked at random points (PointChecks).
// With verbose, writes a line per prime. Throws std::runtime_error when max_primes do not settle
// it.
inline RowList<MultiPoly> solve_ibps_modular(const EquationSystem<MultiPoly>& ibps, bool verbose,
                                             std::function<mp_limb_t()> next_prime = DescendingPrimes(),
                                             ModularReport* report = nullptr,
                                             const std::vector<IntegralId>* keep = nullptr) {
    const multi::Context context = context_of(ibps);
    if (!context) return {};
    ImageCombiner combiner(context, point_checks(ibps, context));
    for (std::size_t k = 1; k <= max_primes; ++k) {
        const mp_limb_t prime = next_prime();
        const auto status = combiner.add(solve_image(ibps, context->names(), prime, keep));
        if (verbose) print_prime(k, prime, status);
        if (combiner.settled()) {
            if (report != nullptr) *report = combiner.report();
            return combiner.rows();
        }
    }
    throw std::runtime_error("no result confirmed by " + std::to_string(max_primes) + " primes");
}

} // namespace veldra::modular
