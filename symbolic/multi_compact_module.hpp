// veldra_multi's functions for the targets' exact reductions and their files (multi_compact.hpp):
// whole lists in, whole lists out. Included by veldra_multi.cpp after MultiPoly's caster.
#pragma once

#include <atomic>
#include <cstddef>
#include <deque>
#include <memory>
#include <string>
#include <tuple>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include <flint/nmod_poly.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include "../bindings/progress_hook.hpp"
#include "../core/parallel.hpp"
#include "multi_compact.hpp"
#include "multi_poly_caster.hpp"
#include "poly_module.hpp"

namespace veldra::multi::compact {

namespace py = pybind11;

// value := a Python int of any size.
inline void integer_of(py::handle object, fmpz_t value) {
    int overflow = 0;
    const long long small = PyLong_AsLongLongAndOverflow(object.ptr(), &overflow);
    if (small == -1 && PyErr_Occurred()) throw py::error_already_set();
    if (overflow == 0) {
        fmpz_set_si(value, small);
        return;
    }
    // Base-16 text is exempt from Python's limit on the digits of int conversions.
    const auto text = py::reinterpret_steal<py::object>(PyNumber_ToBase(object.ptr(), 16));
    if (!text) throw py::error_already_set();
    const std::string digits = py::cast<std::string>(text);
    const bool negative = digits.front() == '-';
    fmpz_set_str(value, digits.c_str() + (negative ? 3 : 2), 16);
    if (negative) fmpz_neg(value, value);
}

inline py::int_ python_int(const fmpz* value) { return sym::to_python_int(coeff_value(value)); }

inline MultiPoly constant_of(const Context& context, py::handle object) {
    if (py::isinstance<MultiPoly>(object)) return py::cast<const MultiPoly&>(object);
    Integers value(1);
    integer_of(object, value[0]);
    return constant(context, value[0]);
}

// What each thread of this file's parallel_for calls last.
inline void end_of_thread() { end_thread(std::type_identity<MultiPoly>{}); }

// Refuses a count of no threads (ValueError), as the module's functions that take one do.
inline void check_threads(std::size_t threads) {
    if (threads == 0) throw py::value_error("threads must be at least 1");
}

// Factorizations of polynomials, each distinct one made once.
class FactorCache {
public:
    const Factored& operator()(const MultiPoly& poly) {
        const auto place = seen_.find(&poly);
        if (place != seen_.end()) return distinct_[place->second];
        Factored& slot = distinct_[add(poly)];
        slot = factor(poly);
        return slot;
    }

    // Factors the nonzero ones of polys that are not here yet, each distinct one once, on
    // `threads` threads (parallel_for, which calls report(done, distinct ones) meanwhile); the
    // cache then gives them without factoring.
    template <class Report>
    void prefill(const std::vector<const MultiPoly*>& polys, std::size_t threads, const Report& report) {
        std::vector<const MultiPoly*> fresh;
        const std::size_t first = distinct_.size();
        for (const MultiPoly* poly : polys)
            if (!is_zero(*poly) && !seen_.contains(poly)) fresh.push_back(kept_[add(*poly)].get());
        parallel_for(fresh.size(), threads, [&](std::size_t k) { distinct_[first + k] = factor(*fresh[k]); },
                     [&](std::size_t done) { report(done, fresh.size()); }, end_of_thread);
    }

private:
    // Makes room for poly, not here yet, keyed by a copy that outlives the caller's argument;
    // returns its index (of distinct_ and kept_ alike).
    std::size_t add(const MultiPoly& poly) {
        kept_.push_back(std::make_unique<MultiPoly>(poly));
        seen_.emplace(kept_.back().get(), distinct_.size());
        distinct_.emplace_back();
        return distinct_.size() - 1;
    }

    struct Hash {
        std::size_t operator()(const MultiPoly* a) const { return hash_value(*a); }
    };
    struct Equal {
        bool operator()(const MultiPoly* a, const MultiPoly* b) const { return *a == *b; }
    };
    std::unordered_map<const MultiPoly*, std::size_t, Hash, Equal> seen_;
    std::deque<Factored> distinct_;
    std::vector<std::unique_ptr<MultiPoly>> kept_;
};

// Factors the numerators of coefficients ((numerator, denominator) pairs) into cache on `threads`
// threads, telling progress ("factors", distinct numerators done, distinct numerators).
inline void prefill_numerators(FactorCache& cache, const py::tuple& coefficients, std::size_t threads,
                               const ProgressHook& progress) {
    std::vector<const MultiPoly*> numerators;
    numerators.reserve(coefficients.size());
    for (py::handle item : coefficients)
        numerators.push_back(&py::cast<const MultiPoly&>(py::reinterpret_borrow<py::tuple>(item)[0]));
    cache.prefill(numerators, threads,
                  [&](std::size_t done, std::size_t total) { progress("factors", done, total); });
}

inline py::tuple product_to_python(const Factored& f) {
    py::list factors;
    for (const auto& [poly, power] : f.factors) factors.append(py::make_tuple(poly, power));
    return py::make_tuple(python_int(f.constant.get()->coeffs), factors);
}

// rows: [(pivot, {id: MultiPoly})] as solve_ibps returns them; combinations: for each target
// {id: (numerator, denominator)}, each an int or a MultiPoly, the denominator not zero.
// Terms (id, numerator, denominator), with factored also the denominator's factor_all form.
// The pivots that the targets read are factored, and the targets reduced, on `threads` threads
// (the same results for any number). With release, each row's dict is emptied once the targets
// that read it are reduced (a row that none reads at once), so that a large solve's polynomials
// go while the reductions come: for a caller that needs the rows no more. Tells the installed
// hook ("targets", targets done, targets); the rows' polynomials and the list of combinations
// are held here meanwhile, so that a hook that changes them leaves this call whole.
inline py::list reduce_targets(const std::vector<std::string>& variables, const py::list& rows,
                               const py::list& combinations, bool factored, std::size_t threads,
                               bool release) {
    check_threads(threads);
    const Context context = make_context(variables);
    std::unordered_map<IntegralId, RowView> by_pivot;
    // A row's dict and polynomials, kept alive while targets that read it are left.
    struct Held {
        py::dict dict;
        std::vector<py::object> polys;
        std::size_t readers = 0;
    };
    std::unordered_map<IntegralId, Held> held;
    for (py::handle item : rows) {
        const auto row = py::reinterpret_borrow<py::tuple>(item);
        const auto pivot = py::cast<IntegralId>(row[0]);
        RowView view;
        Held& hold = held[pivot];
        hold.dict = py::reinterpret_borrow<py::dict>(row[1]);
        for (const auto& [id, value] : hold.dict) {
            const auto m = py::cast<IntegralId>(id);
            const MultiPoly* poly = &py::cast<const MultiPoly&>(value);
            hold.polys.push_back(py::reinterpret_borrow<py::object>(value));
            if (poly->context() && poly->context()->size() != variables.size())
                throw py::value_error("a row's polynomial is not in the given variables");
            if (m == pivot)
                view.pivot = poly;
            else
                view.others.emplace_back(m, poly);
        }
        if (view.pivot == nullptr || is_zero(*view.pivot))
            throw py::value_error("a row without its pivot");
        by_pivot.emplace(pivot, std::move(view));
    }
    const py::tuple targets(combinations);
    const std::size_t n_targets = targets.size();
    std::vector<std::vector<std::pair<IntegralId, Factor>>> wanted(n_targets);
    std::vector<RowView*> read;  // the rows the targets read, each once
    for (std::size_t t = 0; t < n_targets; ++t) {
        for (const auto& [id, value] : py::reinterpret_borrow<py::dict>(targets[t])) {
            const auto pair = py::reinterpret_borrow<py::tuple>(value);
            Factor factor{constant_of(context, pair[0]), constant_of(context, pair[1])};
            if (is_zero(factor.denominator)) throw py::value_error("a factor with denominator zero");
            const auto k = py::cast<IntegralId>(id);
            wanted[t].emplace_back(k, std::move(factor));
            if (const auto row = by_pivot.find(k); row != by_pivot.end()) {
                ++held[k].readers;
                if (!row->second.factored_pivot) {
                    row->second.factored_pivot.emplace();
                    read.push_back(&row->second);
                }
            }
        }
    }
    auto let_go = [&](Held& hold) {
        hold.polys.clear();
        hold.dict.clear();
    };
    if (release)
        for (auto& [pivot, hold] : held)
            if (hold.readers == 0) let_go(hold);
    const ProgressHook progress = ProgressHook::installed();
    progress("targets", 0, n_targets);
    // Rows are only read from here on, so the targets' reductions may run side by side.
    parallel_for(read.size(), threads, [&](std::size_t k) { *read[k]->factored_pivot = factor(*read[k]->pivot); },
                 [&](std::size_t) { progress("targets", 0, n_targets); }, end_of_thread);
    // Each target's terms go to Python, in order, as soon as it and those before it are reduced,
    // so that the reductions are not held twice.
    std::vector<std::vector<std::pair<IntegralId, Ratio>>> reduced(n_targets);
    std::unique_ptr<std::atomic<bool>[]> finished(new std::atomic<bool>[n_targets]);
    for (std::size_t t = 0; t < n_targets; ++t) finished[t] = false;
    py::list results;
    FactorCache cache;
    auto hand_over = [&] {
        for (std::size_t t = results.size(); t < n_targets && finished[t].load(std::memory_order_acquire); ++t) {
            py::list terms;
            for (auto& [id, value] : reduced[t]) {
                if (!factored) {
                    terms.append(py::make_tuple(id, std::move(value.numerator), std::move(value.denominator)));
                    continue;
                }
                const py::tuple product =
                    product_to_python(value.factored ? *value.factored : cache(value.denominator));
                terms.append(py::make_tuple(id, std::move(value.numerator), std::move(value.denominator), product));
            }
            results.append(terms);
            std::vector<std::pair<IntegralId, Ratio>>().swap(reduced[t]);
            if (!release) continue;
            for (const auto& [k, factor] : wanted[t])
                if (const auto hold = held.find(k); hold != held.end() && --hold->second.readers == 0)
                    let_go(hold->second);
        }
    };
    parallel_for(
        n_targets, threads,
        [&](std::size_t t) {
            reduced[t] = reduce_target(wanted[t], by_pivot, context);
            finished[t].store(true, std::memory_order_release);
        },
        [&](std::size_t done) {
            hand_over();
            progress("targets", done, n_targets);
        },
        end_of_thread);
    hand_over();
    return results;
}

using FactorList = std::vector<std::pair<MultiPoly, ulong>>;

// Each polynomial (none zero) as (constant, [(factor, power)]), factor() of multi_compact.hpp;
// equal polynomials are factored once.
inline py::list factor_all(const std::vector<const MultiPoly*>& polys) {
    FactorCache cache;
    py::list results;
    for (const MultiPoly* poly : polys) {
        if (is_zero(*poly)) throw py::value_error("zero has no factors");
        results.append(product_to_python(cache(*poly)));
    }
    return results;
}

// The JSON of a denominator: its terms, or for (constant, [(factor, power)]) the list
// [[exponents, constant], [terms, power], ...]: the constant and the factors of one term (single
// variables) as one term, then the other factors.
inline void append_denominator_json(std::string& out, py::handle denominator, std::size_t n_variables) {
    if (py::isinstance<MultiPoly>(denominator)) {
        append_json(out, py::cast<const MultiPoly&>(denominator));
        return;
    }
    const auto product = py::reinterpret_borrow<py::tuple>(denominator);
    std::vector<ulong> monomial(n_variables), exponents(n_variables);
    std::vector<std::pair<const MultiPoly*, ulong>> others;
    for (py::handle item : product[1]) {
        const auto pair = py::reinterpret_borrow<py::tuple>(item);
        const MultiPoly& factor = py::cast<const MultiPoly&>(pair[0]);
        const auto power = py::cast<ulong>(pair[1]);
        if (fmpz_mpoly_length(factor.get(), factor.ctx()) == 1) {
            fmpz_mpoly_get_term_exp_ui(exponents.data(), factor.get(), 0, factor.ctx());
            for (std::size_t v = 0; v < n_variables; ++v) monomial[v] += exponents[v] * power;
        } else {
            others.emplace_back(&factor, power);
        }
    }
    out += "[[[";
    for (std::size_t v = 0; v < n_variables; ++v) {
        if (v) out += ", ";
        text_detail::append_unsigned(out, monomial[v]);
    }
    out += "], ";
    out += py::str(product[0]).cast<std::string>();
    out += ']';
    for (const auto& [factor, power] : others) {
        out += ", [";
        append_json(out, *factor);
        out += ", ";
        text_detail::append_unsigned(out, power);
        out += ']';
    }
    out += ']';
}

// For each coefficient (numerator, denominator), a MultiPoly numerator over a MultiPoly
// denominator or a (constant, [(factor, power)]) one, the text
// "numerator": [...], "denominator": ... of its JSON term. Tells the installed hook
// ("coefficients", coefficients done, coefficients), the list held here meanwhile.
inline std::vector<std::string> coefficients_json(const py::list& coefficients) {
    const py::tuple items(coefficients);
    std::vector<std::string> texts;
    texts.reserve(items.size());
    std::string out;
    const ProgressHook progress = ProgressHook::installed();
    progress("coefficients", 0, items.size());
    for (py::handle item : items) {
        const auto pair = py::reinterpret_borrow<py::tuple>(item);
        out.clear();
        out += "\"numerator\": ";
        append_json(out, py::cast<const MultiPoly&>(pair[0]));
        out += ", \"denominator\": ";
        const MultiPoly& numerator = py::cast<const MultiPoly&>(pair[0]);
        append_denominator_json(out, pair[1], numerator.context() ? numerator.context()->size() : 0);
        texts.push_back(out);
        progress("coefficients", texts.size(), items.size());
    }
    return texts;
}

// Each polynomial as text, 3*d^2*s - t + 5, negated where negate holds.
inline std::vector<std::string> polys_text(const std::vector<const MultiPoly*>& polys, bool negate) {
    std::vector<std::string> texts;
    texts.reserve(polys.size());
    std::string out;
    for (const MultiPoly* poly : polys) {
        out.clear();
        append_text(out, *poly, negate);
        texts.push_back(out);
    }
    return texts;
}

// factor^power as a product's text writes it: the factor bracketed unless it is a single term
// with coefficient 1, the power left out when 1.
inline void append_factor_text(std::string& out, const MultiPoly& factor, ulong power) {
    const bool bracket = fmpz_mpoly_length(factor.get(), factor.ctx()) > 1 ||
                         !fmpz_is_one(factor.get()->coeffs);
    if (bracket) out += '(';
    append_text(out, factor);
    if (bracket) out += ')';
    if (power != 1) {
        out += '^';
        text_detail::append_unsigned(out, power);
    }
}

// The text of a denominator as multivariate.product_text writes it, and whether it is 1 and
// whether a constant.
inline std::tuple<std::string, bool, bool> denominator_text(py::handle denominator) {
    std::string out;
    if (py::isinstance<MultiPoly>(denominator)) {
        const MultiPoly& poly = py::cast<const MultiPoly&>(denominator);
        append_text(out, poly);
        return {out, is_one(poly), is_constant(poly)};
    }
    const auto product = py::reinterpret_borrow<py::tuple>(denominator);
    const std::string constant = py::str(product[0]).cast<std::string>();
    const auto factors = py::reinterpret_borrow<py::sequence>(product[1]);
    const std::size_t count = py::len(factors);
    if (count == 0) return {constant, constant == "1", true};
    const auto first = py::reinterpret_borrow<py::tuple>(factors[0]);
    if (constant == "1" && count == 1 && py::cast<ulong>(first[1]) == 1) {
        append_text(out, py::cast<const MultiPoly&>(first[0]));
        return {out, false, false};
    }
    if (constant != "1") out += constant;
    for (py::handle item : factors) {
        const auto pair = py::reinterpret_borrow<py::tuple>(item);
        const MultiPoly& factor = py::cast<const MultiPoly&>(pair[0]);
        const auto power = py::cast<ulong>(pair[1]);
        if (!out.empty()) out += '*';
        append_factor_text(out, factor, power);
    }
    return {out, false, false};
}

// A factored numerator as multivariate.product_text writes it, negated when negate: a factor
// alone (to the power 1, the constant 1 or -1) as its expanded text, else
// -3*s*(d - 4)^2*(...), -s*(...) for the constant -1.
inline void append_product_text(std::string& out, const Factored& f, bool negate) {
    const fmpz* c = f.constant.get()->coeffs;
    const bool negative = (fmpz_sgn(c) < 0) != negate;
    const bool unit = fmpz_is_pm1(c);
    if (unit && f.factors.size() == 1 && f.factors[0].second == 1) {
        append_text(out, f.factors[0].first, negative);
        return;
    }
    if (f.factors.empty() || !unit) {
        if (negative) out += '-';
        fmpz_t size;
        fmpz_init(size);
        fmpz_abs(size, c);
        text_detail::append_integer(out, size);
        fmpz_clear(size);
    } else if (negative) {
        out += '-';
    }
    bool first = f.factors.empty() || unit;
    for (const auto& [factor, power] : f.factors) {
        if (!first) out += '*';
        first = false;
        append_factor_text(out, factor, power);
    }
}

// For each coefficient (numerator, denominator) as coefficients_json takes them, what the
// writers of export.py put together (multivariate.Features): (negative, numerator's text, its
// negation's text, its number of terms, whether it is a constant, the denominator's text,
// whether it is 1, whether a constant). factored: the numerators written factored, as
// multivariate.features writes a compact one (a product counting as one term). Tells the
// installed hook ("coefficients", coefficients done, coefficients), the list held here meanwhile.
inline py::list coefficients_text(const py::list& coefficients, bool factored, std::size_t threads) {
    check_threads(threads);
    const py::tuple items(coefficients);
    py::list features;
    std::string top, negated;
    FactorCache cache;
    const ProgressHook progress = ProgressHook::installed();
    if (factored) prefill_numerators(cache, items, threads, progress);
    progress("coefficients", 0, items.size());
    for (py::handle item : items) {
        const auto pair = py::reinterpret_borrow<py::tuple>(item);
        const MultiPoly& numerator = py::cast<const MultiPoly&>(pair[0]);
        top.clear();
        negated.clear();
        if (factored && !is_zero(numerator)) {
            const Factored& f = cache(numerator);
            const bool negative = fmpz_sgn(f.constant.get()->coeffs) < 0;
            append_product_text(top, f, false);
            if (negative) append_product_text(negated, f, true);
            const bool alone = fmpz_is_pm1(f.constant.get()->coeffs) && f.factors.size() == 1 &&
                               f.factors[0].second == 1;
            const MultiPoly& lone = f.factors.empty() ? numerator : f.factors[0].first;
            const slong terms = alone ? fmpz_mpoly_length(lone.get(), lone.ctx()) : 1;
            auto [bottom, one, constant] = denominator_text(pair[1]);
            features.append(py::make_tuple(negative, top, negative ? negated : top, terms,
                                           f.factors.empty(), bottom, one, constant));
            continue;
        }
        append_text(top, numerator);
        const bool negative = leading_is_negative(numerator);
        if (negative) append_text(negated, numerator, true);
        const slong terms = is_zero(numerator) ? 0 : fmpz_mpoly_length(numerator.get(), numerator.ctx());
        auto [bottom, one, constant] = denominator_text(pair[1]);
        features.append(py::make_tuple(negative, top, negative ? negated : top, terms,
                                       is_constant(numerator), bottom, one, constant));
        progress("coefficients", features.size(), items.size());
    }
    return features;
}

// The distinct polynomials of a compact result, numbered as they first come.
class FactorTable {
public:
    std::size_t operator()(const MultiPoly& poly) {
        const auto found = index_.find(&poly);
        if (found != index_.end()) return found->second;
        polys_.push_back(poly);
        index_.emplace(&polys_.back(), polys_.size() - 1);
        return polys_.size() - 1;
    }
    const std::deque<MultiPoly>& polys() const { return polys_; }

private:
    struct Hash {
        std::size_t operator()(const MultiPoly* a) const { return hash_value(*a); }
    };
    struct Equal {
        bool operator()(const MultiPoly* a, const MultiPoly* b) const { return *a == *b; }
    };
    std::deque<MultiPoly> polys_;   // a deque: the keys point into it
    std::unordered_map<const MultiPoly*, std::size_t, Hash, Equal> index_;
};

inline void append_reference(std::string& out, FactorTable& table, const MultiPoly& factor,
                             ulong power) {
    out += ',';
    text_detail::append_unsigned(out, table(factor));
    out += ',';
    text_detail::append_unsigned(out, power);
}

// For each coefficient (numerator, (constant, [(factor, power)])), the numerator factored too
// (each distinct one once) and both written as products [constant,index,power,...] of the
// polynomials of one table, numbered as they first come, numerator before denominator:
// (whether every polynomial of the table is homogeneous in the variables after d, their texts,
// each coefficient's "numerator,denominator"). A polynomial is written by append_dense_json, in
// all variables, or if all are homogeneous as [degree,dense lists in all but the last].
// Tells the installed hook ("coefficients", coefficients done, coefficients), the list held
// here meanwhile.
inline std::tuple<bool, std::vector<std::string>, std::vector<std::string>>
compact_json(const py::list& coefficients, std::size_t threads) {
    check_threads(threads);
    const py::tuple items(coefficients);
    FactorCache cache;
    FactorTable table;
    std::vector<std::string> texts;
    texts.reserve(items.size());
    std::string out;
    const ProgressHook progress = ProgressHook::installed();
    prefill_numerators(cache, items, threads, progress);
    progress("coefficients", 0, items.size());
    for (py::handle item : items) {
        const auto pair = py::reinterpret_borrow<py::tuple>(item);
        const MultiPoly& numerator = py::cast<const MultiPoly&>(pair[0]);
        out.clear();
        out += '[';
        if (is_zero(numerator)) {
            out += '0';
        } else {
            const Factored& f = cache(numerator);
            text_detail::append_integer(out, f.constant.get()->coeffs);
            for (const auto& [factor, power] : f.factors)
                append_reference(out, table, factor, power);
        }
        out += "],[";
        const auto product = py::reinterpret_borrow<py::tuple>(pair[1]);
        out += py::str(product[0]).cast<std::string>();
        for (py::handle factor : product[1]) {
            const auto entry = py::reinterpret_borrow<py::tuple>(factor);
            append_reference(out, table, py::cast<const MultiPoly&>(entry[0]),
                             py::cast<ulong>(entry[1]));
        }
        out += ']';
        texts.push_back(out);
        progress("coefficients", texts.size(), items.size());
    }
    std::vector<long> degrees;
    bool homogeneous = true;
    for (const MultiPoly& poly : table.polys()) {
        degrees.push_back(invariant_degree(poly));
        homogeneous = homogeneous && degrees.back() >= 0 && poly.context()->size() > 1;
    }
    std::vector<std::string> polys;
    polys.reserve(table.polys().size());
    std::size_t k = 0;
    for (const MultiPoly& poly : table.polys()) {
        out.clear();
        const std::size_t n = poly.context()->size();
        if (homogeneous) {
            out += '[';
            text_detail::append_unsigned(out, static_cast<ulong>(degrees[k]));
            out += ',';
            append_dense_json(out, poly, n - 1);
            out += ']';
        } else {
            append_dense_json(out, poly, n);
        }
        polys.push_back(out);
        ++k;
    }
    return {homogeneous, std::move(polys), std::move(texts)};
}

// The residues of a list of Python ints modulo prime, into poly (trailing zeros dropped).
inline void residues(nmod_poly_t poly, py::handle list, ulong prime) {
    const auto items = py::reinterpret_borrow<py::list>(list);
    const std::size_t length = items.size();
    nmod_poly_fit_length(poly, length);
    nmod_poly_zero(poly);
    const py::int_ modulus(prime);
    for (std::size_t i = 0; i < length; ++i) {
        PyObject* item = PyList_GET_ITEM(items.ptr(), i);
        int overflow = 0;
        const long long small = PyLong_AsLongLongAndOverflow(item, &overflow);
        if (small == -1 && PyErr_Occurred()) throw py::error_already_set();
        ulong residue;
        if (overflow == 0) {
            const auto p = static_cast<long long>(prime);
            residue = static_cast<ulong>(small % p + p) % prime;
        } else {
            const auto r =
                py::reinterpret_steal<py::object>(PyNumber_Remainder(item, modulus.ptr()));
            if (!r) throw py::error_already_set();
            residue = py::cast<ulong>(r);
        }
        nmod_poly_set_coeff_ui(poly, i, residue);
    }
}

// For each pair [numerator, denominator] of integer coefficient lists (lowest degree first, no
// trailing zeros, neither zero nor a constant), rational.coprime's verdict with these primes
// (below 2^62) and rounds: 1 coprime, 0 a common factor shown rounds times, -1 undecided (the
// primes ran out first).
inline std::vector<int> coprime_mod(const py::list& pairs, const std::vector<ulong>& primes,
                                    int rounds) {
    std::vector<int> verdicts;
    verdicts.reserve(pairs.size());
    nmod_poly_t left, right, common;
    for (py::handle item : pairs) {
        const auto pair = py::reinterpret_borrow<py::list>(item);
        int verdict = -1, shown = 0;
        for (ulong prime : primes) {
            nmod_poly_init(left, prime);
            nmod_poly_init(right, prime);
            nmod_poly_init(common, prime);
            residues(left, pair[0], prime);
            residues(right, pair[1], prime);
            const std::size_t n = py::len(pair[0]), m = py::len(pair[1]);
            // A prime that divides both leading coefficients says nothing.
            const bool skip = nmod_poly_length(left) < static_cast<slong>(n) &&
                              nmod_poly_length(right) < static_cast<slong>(m);
            if (!skip) nmod_poly_gcd(common, left, right);
            const slong degree = skip ? -2 : nmod_poly_degree(common);
            nmod_poly_clear(left);
            nmod_poly_clear(right);
            nmod_poly_clear(common);
            if (skip) continue;
            if (degree == 0) {
                verdict = 1;
                break;
            }
            if (++shown == rounds) {
                verdict = 0;
                break;
            }
        }
        verdicts.push_back(verdict);
    }
    return verdicts;
}

inline void bind(py::module_& m) {
    m.def("coprime_mod", &coprime_mod,
          "For each [numerator, denominator] of integer coefficient lists (lowest degree first, "
          "no trailing zeros, of degree 1 or more), 1 if a gcd of degree 0 modulo one of the "
          "primes shows them coprime, 0 if rounds primes show a common factor first, -1 if the "
          "primes run out; a prime dividing both leading coefficients is passed over",
          py::arg("pairs"), py::arg("primes"), py::arg("rounds") = 2);
    m.def("coefficients_text", &coefficients_text,
          "For each (numerator, denominator) as coefficients_json takes them: (negative, "
          "numerator's text, its negation's text, its number of terms, whether constant, the "
          "denominator's text, whether 1, whether constant); factored: numerators factored, on "
          "the given number of threads",
          py::arg("coefficients"), py::arg("factored") = false, py::arg("threads") = 1);
    m.def("reduce_targets", &reduce_targets,
          "For each target's combination {id: (numerator, denominator)} its reduction through the "
          "rows [(pivot, {id: coefficient})], terms [(id, numerator, denominator)] by ascending "
          "id in lowest terms, the denominator's leading coefficient positive; factored: "
          "(id, numerator, denominator, (constant, [(factor, power)])) as factor_all gives it",
          py::arg("variables"), py::arg("rows"), py::arg("combinations"), py::arg("factored") = false,
          py::arg("threads") = 1, py::arg("release") = false);
    m.def("factor_all", &factor_all,
          "Each nonzero polynomial as (constant, [(factor, power)]): irreducible factors, "
          "primitive with positive leading coefficients, in a fixed order",
          py::arg("polys"));
    m.def("coefficients_json", &coefficients_json,
          "The JSON text '\"numerator\": ..., \"denominator\": ...' of each (numerator, "
          "denominator), a denominator a MultiPoly or (constant, [(factor, power)]), this one written "
          "[[exponents, constant], [terms, power], ...] with the factors of one term in the first",
          py::arg("coefficients"));
    m.def("compact_json", &compact_json,
          "For each (numerator, (constant, [(factor, power)])), both as products "
          "'[constant,index,power,...],[constant,...]' of one table of polynomials, the numerator "
          "factored: (whether all are homogeneous in the variables after d, the table's "
          "polynomials as nested dense lists, [degree, lists] if homogeneous, the coefficients' "
          "texts); the numerators factored on the given number of threads",
          py::arg("coefficients"), py::arg("threads") = 1);
    m.def("polys_text", &polys_text, "Each polynomial as text, 3*d^2*s - t + 5",
          py::arg("polys"), py::arg("negate") = false);
}

} // namespace veldra::multi::compact
