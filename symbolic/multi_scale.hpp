// A scale given back: the rows of a system solved with one of its dimensionful variables set to 1,
// as the system itself gives them.
//
// Where every kinematic value is a homogeneous linear form in the invariants, each invariant is of
// one unit of mass dimension and every equation is homogeneous: the coefficient of an integral
// whose indices sum to w has dimension kappa + w, kappa the equation's own. Setting one invariant
// to 1 loses nothing then. A homogeneous polynomial that vanishes there vanishes everywhere, so
// the pivots stay, and with that variable last in the lexicographic order each leading term of the
// solve at 1 is the leading term of the symbolic solve with the variable dropped: every gcd, and
// every row's sign, is the one of the symbolic solve put at 1. The rows there are therefore the
// symbolic rows at 1, and each coefficient gets back its missing powers of the variable. The
// least kappa that leaves no power negative is the row's: a larger one would make every
// coefficient of the symbolic row a multiple of the variable, and it has no such content.
#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

#include "multi_poly.hpp"

namespace veldra::multi {

// The positions of the variables that carry dimension, and where the scale goes back.
struct ScaleLayout {
    Context full;                       // the variables with the scale
    std::size_t scale = 0;              // its position among them
    std::vector<std::size_t> weighted;  // the dimensionful positions among the others
};

// The degree of a term over the layout's dimensionful variables, from its exponents.
inline slong term_dimension(const std::vector<ulong>& exponents, const ScaleLayout& layout) {
    slong degree = 0;
    for (std::size_t v : layout.weighted) degree += static_cast<slong>(exponents[v]);
    return degree;
}

// The largest dimension of a's terms; a is not zero.
inline slong dimension_of(const MultiPoly& a, const ScaleLayout& layout) {
    std::vector<ulong> exponents(a.context()->size());
    slong top = 0;
    for (slong i = 0; i < fmpz_mpoly_length(a.get(), a.ctx()); ++i) {
        fmpz_mpoly_get_term_exp_ui(exponents.data(), a.get(), i, a.ctx());
        top = std::max(top, term_dimension(exponents, layout));
    }
    return top;
}

// a in the layout's full variables, each term given the power of the scale that makes its
// dimension `dimension`, which is at least a's (dimension_of).
inline MultiPoly with_scale(const MultiPoly& a, const ScaleLayout& layout, slong dimension) {
    MultiPoly result(layout.full);
    if (is_zero(a)) return result;
    std::vector<ulong> exponents(a.context()->size()), full_exponents(layout.full->size());
    fmpz_mpoly_fit_length(result.get(), fmpz_mpoly_length(a.get(), a.ctx()), result.ctx());
    for (slong i = 0; i < fmpz_mpoly_length(a.get(), a.ctx()); ++i) {
        fmpz_mpoly_get_term_exp_ui(exponents.data(), a.get(), i, a.ctx());
        const slong degree = term_dimension(exponents, layout);
        for (std::size_t v = 0, from = 0; v < full_exponents.size(); ++v)
            full_exponents[v] = v == layout.scale ? static_cast<ulong>(dimension - degree) : exponents[from++];
        fmpz_mpoly_push_term_fmpz_ui(result.get(), a.get()->coeffs + i, full_exponents.data(), result.ctx());
    }
    // Distinct terms stay distinct, so nothing combines; with the scale last they are in order.
    fmpz_mpoly_sort_terms(result.get(), result.ctx());
    return result;
}

// The coefficients of one row (none zero), with weights[k] the sum of the indices of the integral
// that coefficients[k] multiplies, in the layout's full variables.
inline std::vector<MultiPoly> row_with_scale(const std::vector<const MultiPoly*>& coefficients,
                                             const std::vector<slong>& weights, const ScaleLayout& layout) {
    slong kappa = 0;
    for (std::size_t k = 0; k < coefficients.size(); ++k) {
        const slong needed = dimension_of(*coefficients[k], layout) - weights[k];
        kappa = k == 0 ? needed : std::max(kappa, needed);
    }
    std::vector<MultiPoly> result;
    result.reserve(coefficients.size());
    for (std::size_t k = 0; k < coefficients.size(); ++k)
        result.push_back(with_scale(*coefficients[k], layout, kappa + weights[k]));
    return result;
}

} // namespace veldra::multi
