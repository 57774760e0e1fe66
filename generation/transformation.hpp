// A change of loop momenta as its images of the lines, D_n -> sum_m alpha_m D_m + beta, and the
// image of an integral under it.
#pragma once

#include <cstddef>
#include <map>
#include <stdexcept>
#include <unordered_map>
#include <utility>
#include <vector>

#include "integrals.hpp"
#include "numbers.hpp"

namespace veldra::gen {

struct LineImage {
    int target = -1;  // the first line with a nonzero alpha: where a denominator goes
    std::vector<std::pair<int, Rational>> alpha;  // (m, alpha_m), nonzero, m ascending
    Poly beta;                                    // in the invariants
};

// A polynomial in the lines with coefficients in the invariants, terms in the order they were
// first met (the order Python's dicts give the same expansion), none zero.
struct Expansion {
    std::vector<Indices> exponents;
    std::vector<Poly> coefficients;

    std::size_t size() const { return exponents.size(); }
};

struct IndicesHash {
    std::size_t operator()(const Indices& x) const { return hash_of(x); }
};

// left * right, terms ordered by first appearance over the pairs (left term, right term).
inline Expansion multiply(const Expansion& left, const Expansion& right) {
    Expansion result;
    std::unordered_map<Indices, std::size_t, IndicesHash> position;
    for (std::size_t i = 0; i < left.size(); ++i) {
        for (std::size_t j = 0; j < right.size(); ++j) {
            Indices e = left.exponents[i] + right.exponents[j];
            Poly c = left.coefficients[i] * right.coefficients[j];
            auto [it, fresh] = position.try_emplace(e, result.size());
            if (fresh) {
                result.exponents.push_back(e);
                result.coefficients.push_back(std::move(c));
            } else {
                result.coefficients[it->second] = result.coefficients[it->second] + c;
            }
        }
    }
    Expansion kept;
    for (std::size_t k = 0; k < result.size(); ++k) {
        if (result.coefficients[k].is_zero()) continue;
        kept.exponents.push_back(result.exponents[k]);
        kept.coefficients.push_back(std::move(result.coefficients[k]));
    }
    return kept;
}

class Transformation {
public:
    explicit Transformation(std::vector<LineImage> lines) : lines_(std::move(lines)) {}

    // I(indices) after the change of momenta: the integrals base - e with the coefficients c
    // for the terms (e, c) of the expansion returned, in its order. Denominators must map to
    // single lines (true in the sector the map was found for); numerators are expanded, which
    // may cancel denominators. The expansion stays valid until the transformation goes.
    const Expansion& map_integral(const Indices& indices, Indices& base) {
        Indices negative;
        base = Indices{};
        for (int n = 0; n < static_cast<int>(lines_.size()); ++n) {
            int a = indices[n];
            if (a > 0) {
                int target = lines_[n].target;
                if (target < 0) throw std::logic_error("a denominator mapped to no line");
                base[target] = small(base[target] + a);
            } else {
                negative[n] = indices[n];
            }
        }
        return numerator(negative);
    }

private:
    // The product of the images of the numerators (negative indices), kept: many integrals
    // share their numerators.
    const Expansion& numerator(const Indices& negative) {
        auto found = numerators_.find(negative);
        if (found != numerators_.end()) return found->second;
        Expansion product;
        product.exponents.push_back(Indices{});
        product.coefficients.push_back(Poly::constant({1, 1}));
        for (int n = 0; n < static_cast<int>(lines_.size()); ++n)
            if (negative[n] < 0) product = multiply(product, line_power(n, -negative[n]));
        return numerators_.emplace(negative, std::move(product)).first->second;
    }

    const Expansion& line_power(int n, int power) {
        auto found = powers_.find({n, power});
        if (found != powers_.end()) return found->second;
        Expansion result;
        if (power == 0) {
            result.exponents.push_back(Indices{});
            result.coefficients.push_back(Poly::constant({1, 1}));
        } else {
            result = multiply(line_power(n, power - 1), line_polynomial(n));
        }
        return powers_.emplace(std::pair{n, power}, std::move(result)).first->second;
    }

    Expansion line_polynomial(int n) const {
        Expansion poly;
        for (const auto& [m, c] : lines_[n].alpha) {
            Indices e;
            e[m] = 1;
            poly.exponents.push_back(e);
            poly.coefficients.push_back(Poly::constant(c));
        }
        if (!lines_[n].beta.is_zero()) {
            poly.exponents.push_back(Indices{});
            poly.coefficients.push_back(lines_[n].beta);
        }
        return poly;
    }

    std::vector<LineImage> lines_;
    std::map<std::pair<int, int>, Expansion> powers_;
    std::unordered_map<Indices, Expansion, IndicesHash> numerators_;
};

} // namespace veldra::gen
