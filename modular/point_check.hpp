// The check that settles a modular solve: rows reconstructed from the images of some primes are
// taken once they agree with the system's reduced row echelon form at a random point modulo a
// random prime between 2^61 and 2^62, computed numerically and so independently of the images.
// One numeric solve stands in for the image of a further prime, which costs a whole polynomial
// elimination.
//
// Rows that differ from the true ones as rational functions agree with them at the point with
// probability at most D / 2^61 (Schwartz-Zippel; D the largest total degree of a row's entries
// times two) plus the chance that the prime divides a nonzero integer of the difference, as for
// the confirming image it replaces; a point at which the system's structure is not generic fails
// the check, never passes it.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <random>
#include <vector>

#include <flint/fmpq.h>
#include <flint/fmpz.h>

#include "../core/containers.hpp"
#include "../core/flat_equations.hpp"
#include "../core/select_equations.hpp"
#include "../core/sparse_echelon.hpp"
#include "../symbolic/multi_poly.hpp"
#include "rational_rows.hpp"

namespace veldra::modular {

// The reduced row echelon form of a system at one point modulo one prime: for every pivot id the
// values of its row's other ids, the pivot's own value being 1.
class PointEchelon {
public:
    // The system ibps at point (a value below prime.modulus() per variable).
    PointEchelon(const EquationSystem<multi::MultiPoly>& ibps, const Prime62& prime,
                 const std::vector<std::uint64_t>& point)
        : prime_(prime) {
        FlatEquations<std::uint64_t> system;
        for (const Equation<multi::MultiPoly>& equation : ibps) {
            for (const auto& [id, coefficient] : equation) {
                const std::uint64_t value = multi::evaluate_mod(coefficient, point, prime.modulus());
                if (value != 0) system.entries.push_back({id, value});
            }
            system.close_equation();
        }
        ids_ = echelon::renumber(system);
        echelon_.emplace(ids_.size(), false, prime);
        for (std::size_t k : echelon::elimination_order(system, ids_.size()))
            echelon_->add(system[k], [](const auto& entry) { return entry.value; });
    }

    const Prime62& prime() const { return prime_; }
    std::size_t rank() const { return echelon_->rank(); }

    // The row of pivot id, its terms by ascending id, the first the pivot's; null if id is no
    // pivot there.
    const echelon::SparseEchelon<Prime62>::Row* row_of(IntegralId id) const {
        const auto column = column_of(id);
        if (!column) return nullptr;
        const echelon::Column row = echelon_->row_of_pivot(*column);
        return row == echelon::no_row ? nullptr : &echelon_->row(row);
    }
    // The column of id; none if the system there has no entry of it.
    std::optional<echelon::Column> column_of(IntegralId id) const {
        const auto at = std::lower_bound(ids_.begin(), ids_.end(), id);
        if (at == ids_.end() || *at != id) return std::nullopt;
        return static_cast<echelon::Column>(at - ids_.begin());
    }

private:
    Prime62 prime_;
    std::vector<IntegralId> ids_;
    std::optional<echelon::SparseEchelon<Prime62>> echelon_;
};

// Whether the rational rows (structure with one value per term, as RationalRows reconstructs
// them) are, row by row, multiples of the rows of at: the same pivots, the same ids, and the
// same ratios of their entries at its point (the variables' values there, point). An empty row,
// one not wanted, agrees when its pivot is one at the point.
inline bool rows_agree_at(const Image& structure, const Rationals& values, const PointEchelon& at,
                          const std::vector<std::uint64_t>& point) {
    if (structure.rows.size() != at.rank()) return false;
    const Prime62& m = at.prime();
    const std::uint64_t p = m.modulus();
    const std::size_t variables = point.size();
    // powers[v][e] = point[v]^e, grown as exponents ask.
    std::vector<std::vector<std::uint64_t>> powers(variables, std::vector<std::uint64_t>{1});
    auto power = [&](std::size_t v, ulong e) {
        auto& list = powers[v];
        while (list.size() <= e) list.push_back(m.product(list.back(), point[v]));
        return list[e];
    };
    fmpz_t last_denominator;
    fmpz_init(last_denominator);
    std::uint64_t last_inverse = 0;
    bool agree = true;
    std::vector<std::uint64_t> entry_values;
    std::size_t t = 0;
    for (const RowImage& row : structure.rows) {
        if (row.ids.empty()) {
            agree = at.row_of(row.pivot) != nullptr;
            if (!agree) break;
            continue;
        }
        entry_values.clear();
        std::size_t pivot_entry = row.ids.size();
        for (std::size_t e = 0; e < row.ids.size(); ++e) {
            if (row.ids[e] == row.pivot) pivot_entry = e;
            const CoefficientImage& c = row.coefficients[e];
            std::uint64_t sum = 0;
            for (std::size_t i = 0; i < c.residues.size(); ++i, ++t) {
                const fmpq* q = values[t];
                if (!fmpz_equal(fmpq_denref(q), last_denominator)) {
                    const std::uint64_t denominator = fmpz_fdiv_ui(fmpq_denref(q), p);
                    if (denominator == 0) agree = false;
                    last_inverse = denominator == 0 ? 0 : m.inverse(denominator);
                    fmpz_set(last_denominator, fmpq_denref(q));
                }
                std::uint64_t term = m.product(fmpz_fdiv_ui(fmpq_numref(q), p), last_inverse);
                const ulong* exponents = c.exponents.data() + i * variables;
                for (std::size_t v = 0; v < variables; ++v)
                    if (exponents[v] != 0) term = m.product(term, power(v, exponents[v]));
                sum = m.sum(sum, term);
            }
            entry_values.push_back(sum);
        }
        if (!agree) break;
        const auto* numeric = at.row_of(row.pivot);
        if (numeric == nullptr || pivot_entry == row.ids.size() || numeric->size() != row.ids.size() ||
            entry_values[pivot_entry] == 0) {
            agree = false;
            break;
        }
        // The numeric row is the pivot's term, then the others by ascending column, as the ids
        // of row ascend.
        const std::uint64_t scale = m.inverse(entry_values[pivot_entry]);
        std::size_t n = 1;
        for (std::size_t e = 0; e < row.ids.size() && agree; ++e) {
            if (e == pivot_entry) continue;
            const auto column = at.column_of(row.ids[e]);
            agree = column && (*numeric)[n].column == *column &&
                    (*numeric)[n].value == m.product(entry_values[e], scale);
            ++n;
        }
        if (!agree) break;
    }
    fmpz_clear(last_denominator);
    return agree;
}

// Random points for the check, one after another from a fixed seed, so that a solve takes the
// same steps in every run and however its images are computed.
class PointChecks {
public:
    explicit PointChecks(const EquationSystem<multi::MultiPoly>& ibps, std::uint64_t seed = 20270104)
        : ibps_(ibps), draw_(seed) {}

    // Whether the rows agree with the system at the current point; a disagreement moves on to a
    // new point, so that a point where the system is special costs one check only.
    bool operator()(const Image& structure, const Rationals& values, std::size_t variables) {
        if (!at_) {
            const Prime62 prime = random_prime62(draw_);
            point_.clear();
            for (std::size_t v = 0; v < variables; ++v) point_.push_back(random_residue(prime, draw_));
            at_.emplace(ibps_, prime, point_);
        }
        const bool agree = rows_agree_at(structure, values, *at_, point_);
        if (!agree) at_.reset();
        return agree;
    }

private:
    const EquationSystem<multi::MultiPoly>& ibps_;
    std::mt19937_64 draw_;
    std::vector<std::uint64_t> point_;
    std::optional<PointEchelon> at_;
};

} // namespace veldra::modular
