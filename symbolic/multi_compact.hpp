// Exact reductions of targets from solved rows, factored denominators and the text of polynomials:
// what veldra-reduce does with veldra_multi's rows once the elimination is over.
#pragma once

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <flint/fmpz_mpoly_factor.h>

#include "multi_poly.hpp"

namespace veldra::multi {

// A polynomial as constant * product of factors^power: the factors irreducible, primitive, with
// positive leading coefficients, in the order written_before gives.
struct Factored {
    MultiPoly constant;
    std::vector<std::pair<MultiPoly, ulong>> factors;
};

// numerator / denominator in lowest terms: coprime (the gcd takes the integers' common factor
// too), the denominator's leading coefficient positive, zero as 0 / 1; the denominator's
// factorization too where it came for free.
struct Ratio {
    MultiPoly numerator, denominator;
    std::optional<Factored> factored{};
};

inline bool leading_is_negative(const MultiPoly& a) {
    return !is_zero(a) && fmpz_sgn(a.get()->coeffs) < 0;
}

// numerator / denominator (not zero) in lowest terms; context is that of the variables.
inline Ratio lowest_terms(MultiPoly numerator, MultiPoly denominator, const Context& context) {
    if (is_zero(numerator)) return {MultiPoly(context), constant(context, 1)};
    const MultiPoly common = gcd(numerator, denominator);
    if (!fmpz_mpoly_is_one(common.get(), common.ctx())) {
        auto top = divide_exactly(numerator, common);
        auto bottom = divide_exactly(denominator, common);
        numerator = std::move(*top);
        denominator = std::move(*bottom);
    }
    if (leading_is_negative(denominator)) {
        numerator = -numerator;
        denominator = -denominator;
    }
    return {std::move(numerator), std::move(denominator)};
}

inline Ratio sum(const Ratio& a, const Ratio& b, const Context& context) {
    if (a.denominator == b.denominator)
        return lowest_terms(a.numerator + b.numerator, a.denominator, context);
    return lowest_terms(a.numerator * b.denominator + b.numerator * a.denominator,
                        a.denominator * b.denominator, context);
}

// A factor by which a target's reduction takes an integral's: numerator / denominator, the
// denominator a whole number that is not zero.
struct Factor {
    MultiPoly numerator, denominator;
};

inline Factored factor(const MultiPoly& a);

// One solved row: its pivot's coefficient, factored once it is needed, and the others, by id.
struct RowView {
    const MultiPoly* pivot = nullptr;
    std::vector<std::pair<IntegralId, const MultiPoly*>> others;
    std::optional<Factored> factored_pivot;
};

// -entry / pivot in lowest terms, from the pivot's factorization: each factor divided out of the
// entry as often as it divides it (at most its power in the pivot), then the integers' common
// factor. Divisions by small factors cost far less than a gcd with the whole pivot.
inline Ratio negated_quotient(const MultiPoly& entry, const MultiPoly& pivot, const Factored& f,
                              const Context& context) {
    MultiPoly top = -entry;
    MultiPoly work(context);
    std::vector<ulong> left;
    bool divided = false;
    for (const auto& [p, power] : f.factors) {
        ulong k = power;
        while (k > 0 && fmpz_mpoly_divides(work.get(), top.get(), p.get(), context->get())) {
            top.swap(work);
            --k;
            divided = true;
        }
        left.push_back(k);
    }
    Integers g(2);
    _fmpz_vec_content(g[0], top.get()->coeffs, fmpz_mpoly_length(top.get(), context->get()));
    fmpz_gcd(g[0], g[0], f.constant.get()->coeffs);
    const bool negative = fmpz_sgn(f.constant.get()->coeffs) < 0;
    if (!fmpz_is_one(g[0])) fmpz_mpoly_scalar_divexact_fmpz(top.get(), top.get(), g[0], context->get());
    fmpz_divexact(g[1], f.constant.get()->coeffs, g[0]);
    fmpz_abs(g[1], g[1]);
    Factored factored{constant(context, g[1]), {}};
    for (std::size_t i = 0; i < left.size(); ++i)
        if (left[i]) factored.factors.emplace_back(f.factors[i].first, left[i]);
    MultiPoly bottom(context);
    if (!divided) {
        bottom = pivot;
        if (!fmpz_is_one(g[0])) fmpz_mpoly_scalar_divexact_fmpz(bottom.get(), bottom.get(), g[0], context->get());
    } else {
        bottom = factored.constant;
        for (const auto& [p, power] : factored.factors) {
            fmpz_mpoly_pow_ui(work.get(), p.get(), power, context->get());
            bottom = bottom * work;
        }
    }
    if (negative) {
        top = -top;
        if (!divided) bottom = -bottom;
    }
    return {std::move(top), std::move(bottom), std::move(factored)};
}

// The reduction of a target written as the combination sum of factor * I(id): each id replaced
// by its row (-row[m] / row[id] for each other m) when one solves for it. Terms by ascending id,
// none zero.
inline std::vector<std::pair<IntegralId, Ratio>>
reduce_target(const std::vector<std::pair<IntegralId, Factor>>& combination,
              std::unordered_map<IntegralId, RowView>& rows, const Context& context) {
    std::map<IntegralId, Ratio> total;
    auto add = [&](IntegralId id, Ratio value) {
        const auto found = total.find(id);
        if (found == total.end()) {
            total.emplace(id, std::move(value));
            return;
        }
        found->second = sum(found->second, value, context);
    };
    for (const auto& [k, factor] : combination) {
        const auto row = rows.find(k);
        if (row == rows.end()) {
            add(k, lowest_terms(factor.numerator, factor.denominator, context));
            continue;
        }
        RowView& view = row->second;
        if (!view.factored_pivot) view.factored_pivot = multi::factor(*view.pivot);
        const bool unit = is_one(factor.numerator) && is_one(factor.denominator);
        for (const auto& [m, entry] : view.others) {
            Ratio value = negated_quotient(*entry, *view.pivot, *view.factored_pivot, context);
            if (!unit)
                value = lowest_terms(value.numerator * factor.numerator,
                                     value.denominator * factor.denominator, context);
            add(m, std::move(value));
        }
    }
    std::vector<std::pair<IntegralId, Ratio>> terms;
    for (auto& [id, value] : total)
        if (!is_zero(value.numerator)) terms.emplace_back(id, std::move(value));
    return terms;
}

// The order of factors in a product as written: fewer terms first, then term by term the larger
// monomial first (d before s before t), then the smaller coefficient (d - 8 before d - 6).
inline bool written_before(const MultiPoly& a, const MultiPoly& b) {
    const slong length = fmpz_mpoly_length(a.get(), a.ctx());
    if (length != fmpz_mpoly_length(b.get(), b.ctx())) return length < fmpz_mpoly_length(b.get(), b.ctx());
    std::vector<ulong> x(a.context()->size()), y(x.size());
    for (slong i = 0; i < length; ++i) {
        fmpz_mpoly_get_term_exp_ui(x.data(), a.get(), i, a.ctx());
        fmpz_mpoly_get_term_exp_ui(y.data(), b.get(), i, b.ctx());
        if (x != y) return x > y;
    }
    for (slong i = 0; i < length; ++i) {
        const int order = fmpz_cmp(a.get()->coeffs + i, b.get()->coeffs + i);
        if (order) return order < 0;
    }
    return false;
}

// The factorization of a (not zero). Throws std::overflow_error where FLINT cannot factor.
inline Factored factor(const MultiPoly& a) {
    fmpz_mpoly_factor_t f;
    fmpz_mpoly_factor_init(f, a.ctx());
    Factored result{MultiPoly(a.context()), {}};
    if (!fmpz_mpoly_factor(f, a.get(), a.ctx())) {
        fmpz_mpoly_factor_clear(f, a.ctx());
        throw std::overflow_error("exponents too large to factor");
    }
    fmpz_mpoly_set_fmpz(result.constant.get(), f->constant, a.ctx());
    for (slong i = 0; i < f->num; ++i) {
        MultiPoly p(a.context());
        fmpz_mpoly_swap(p.get(), f->poly + i, a.ctx());
        if (leading_is_negative(p)) {
            // An odd power moves the sign into the constant.
            p = -p;
            if (fmpz_is_odd(f->exp + i)) result.constant = -result.constant;
        }
        result.factors.emplace_back(std::move(p), fmpz_get_ui(f->exp + i));
    }
    fmpz_mpoly_factor_clear(f, a.ctx());
    std::sort(result.factors.begin(), result.factors.end(),
              [](const auto& x, const auto& y) { return written_before(x.first, y.first); });
    return result;
}

// ---- text ----------------------------------------------------------------------------------------

namespace text_detail {

inline void append_integer(std::string& out, const fmpz* value) {
    if (fmpz_fits_si(value)) {
        char buffer[24];
        const auto end = std::to_chars(buffer, buffer + sizeof buffer, fmpz_get_si(value)).ptr;
        out.append(buffer, end);
        return;
    }
    out += sym::detail::take_flint_string(fmpz_get_str(nullptr, 10, value));
}

inline void append_unsigned(std::string& out, ulong value) {
    char buffer[24];
    out.append(buffer, std::to_chars(buffer, buffer + sizeof buffer, value).ptr);
}

// The exponents of term i, for polynomials whose exponents fit a word (true of any veldra makes;
// others are refused by the gcd bound long before).
inline void read_exponents(std::vector<ulong>& exponents, const MultiPoly& a, slong i) {
    fmpz_mpoly_get_term_exp_ui(exponents.data(), a.get(), i, a.ctx());
}

} // namespace text_detail

// Appends a as JSON terms [[exponents], coefficient], leading term first: [[[1, 0], 3], ...].
inline void append_json(std::string& out, const MultiPoly& a) {
    out += '[';
    if (!is_zero(a)) {
        std::vector<ulong> exponents(a.context()->size());
        const slong length = fmpz_mpoly_length(a.get(), a.ctx());
        for (slong i = 0; i < length; ++i) {
            if (i) out += ", ";
            text_detail::read_exponents(exponents, a, i);
            out += "[[";
            for (std::size_t v = 0; v < exponents.size(); ++v) {
                if (v) out += ", ";
                text_detail::append_unsigned(out, exponents[v]);
            }
            out += "], ";
            text_detail::append_integer(out, a.get()->coeffs + i);
            out += ']';
        }
    }
    out += ']';
}

namespace text_detail {

// append_dense_json on the terms [begin, end) of a, which agree in the exponents before level.
inline void append_dense(std::string& out, const MultiPoly& a,
                         const std::vector<std::vector<ulong>>& exponents, std::size_t begin,
                         std::size_t end, std::size_t level, std::size_t count) {
    const auto& first = exponents[begin];
    const auto zero = [](ulong e) { return e == 0; };
    if (end - begin == 1 && std::all_of(first.begin() + level, first.begin() + count, zero)) {
        append_integer(out, a.get()->coeffs + begin);
        return;
    }
    // Runs of one exponent of the variable at level, the highest first (the terms' order).
    std::vector<std::pair<ulong, std::size_t>> runs;   // (exponent, first term)
    for (std::size_t i = begin; i < end; ++i)
        if (runs.empty() || exponents[i][level] != runs.back().first)
            runs.emplace_back(exponents[i][level], i);
    const ulong low = runs.back().first, high = runs.front().first;
    out += '[';
    append_unsigned(out, low);
    std::size_t run = runs.size();
    for (ulong e = low; e <= high; ++e) {
        out += ',';
        if (run == 0 || runs[run - 1].first != e) {
            out += '0';
            continue;
        }
        --run;
        const std::size_t stop = run + 1 < runs.size() ? runs[run + 1].second : end;
        append_dense(out, a, exponents, runs[run].second, stop, level + 1, count);
    }
    out += ']';
}

} // namespace text_detail

// Appends a (not zero) as nested dense lists in its first count variables: [low, c_low, ...,
// c_high], c_e the coefficient of x1^e, written the same way in the next variables, 0 for zero,
// and a bare integer where it is a constant in the remaining ones. Terms that agree in the first
// count exponents are not told apart: with count below the number of variables, a must be
// homogeneous in the variables after d (the last exponent follows from the degree).
inline void append_dense_json(std::string& out, const MultiPoly& a, std::size_t count) {
    const slong length = fmpz_mpoly_length(a.get(), a.ctx());
    std::vector<std::vector<ulong>> exponents(length, std::vector<ulong>(a.context()->size()));
    for (slong i = 0; i < length; ++i) text_detail::read_exponents(exponents[i], a, i);
    text_detail::append_dense(out, a, exponents, 0, length, 0, count);
}

// The degree of a in the variables after the first when it is homogeneous in them, else -1.
inline long invariant_degree(const MultiPoly& a) {
    const slong length = fmpz_mpoly_length(a.get(), a.ctx());
    std::vector<ulong> exponents(a.context()->size());
    long degree = -1;
    for (slong i = 0; i < length; ++i) {
        text_detail::read_exponents(exponents, a, i);
        long sum = 0;
        for (std::size_t v = 1; v < exponents.size(); ++v) sum += static_cast<long>(exponents[v]);
        if (i && sum != degree) return -1;
        degree = sum;
    }
    return degree;
}

// Appends a as text, leading term first: 3*d^2*s - t + 5 (0 for zero); negated when negate.
inline void append_text(std::string& out, const MultiPoly& a, bool negate = false) {
    if (is_zero(a)) {
        out += '0';
        return;
    }
    const auto& names = a.context()->names();
    std::vector<ulong> exponents(names.size());
    const slong length = fmpz_mpoly_length(a.get(), a.ctx());
    fmpz_t size;
    fmpz_init(size);
    for (slong i = 0; i < length; ++i) {
        const fmpz* c = a.get()->coeffs + i;
        const bool negative = (fmpz_sgn(c) < 0) != negate;
        if (i == 0) {
            if (negative) out += '-';
        } else {
            out += negative ? " - " : " + ";
        }
        text_detail::read_exponents(exponents, a, i);
        fmpz_abs(size, c);
        const bool monomial = std::any_of(exponents.begin(), exponents.end(), [](ulong e) { return e; });
        if (!monomial || !fmpz_is_one(size)) {
            text_detail::append_integer(out, size);
            if (monomial) out += '*';
        }
        bool first = true;
        for (std::size_t v = 0; v < names.size(); ++v) {
            if (!exponents[v]) continue;
            if (!first) out += '*';
            first = false;
            out += names[v];
            if (exponents[v] != 1) {
                out += '^';
                text_detail::append_unsigned(out, exponents[v]);
            }
        }
    }
    fmpz_clear(size);
}

} // namespace veldra::multi
