// The reduced row echelon form (RREF) of a system modulo a prime, built one equation at a time.
//
// The prime comes as a modulus kind: a type with the value type and the few operations below,
// static for a prime fixed at compile time or members of an object that holds a prime chosen at
// run time. The finite field's 1000003 and the random large prime of equation selection share
// this engine.
#pragma once

#include <algorithm>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

#include "containers.hpp"
#include "id_ranks.hpp"

namespace veldra::echelon {

using Column = std::uint32_t;
inline constexpr Column no_row = std::numeric_limits<Column>::max();

// What the engine needs of a modulus kind M, called on an object m of it (the engine holds one):
//   M::Value                          an unsigned residue type, values in 0 .. modulus - 1;
//   m.product(a, b), m.sum(a, b)      residues of a * b and a + b;
//   m.negative(a), m.inverse(a)       residues of -a and 1 / a (a != 0);
//   m.accumulate(sum, a, b)           adds a * b to a 64-bit running sum of such products;
//   m.settle(sum)                     the residue of that running sum.
template <class M>
concept Modulus = std::copy_constructible<M> && requires(const M m, typename M::Value a, std::uint64_t& sum) {
    { m.product(a, a) } -> std::same_as<typename M::Value>;
    { m.sum(a, a) } -> std::same_as<typename M::Value>;
    { m.negative(a) } -> std::same_as<typename M::Value>;
    { m.inverse(a) } -> std::same_as<typename M::Value>;
    m.accumulate(sum, a, a);
    { m.settle(std::uint64_t{}) } -> std::same_as<typename M::Value>;
};

// Every pivot row is kept fully reduced: it holds its own pivot column, with coefficient 1, and
// otherwise only columns that are no pivot. An equation is reduced against them in one pass over
// a dense accumulator; a new pivot row is then eliminated from the earlier rows that hold its
// column, found through the index `holders`.
//
// With sources tracked, the engine also records, for every row, the rows whose multiples went
// into it: those that reduced its equation, as they were then, and those eliminated from it
// later, each as it was when it was added.
template <Modulus M>
class SparseEchelon {
public:
    using Value = typename M::Value;
    struct Term {
        Column column;
        Value value;
    };
    using Row = std::vector<Term>;

    explicit SparseEchelon(std::size_t n_columns, bool track_sources = false, M modulus = M{})
        : modulus_(std::move(modulus)), row_of_pivot_(n_columns, no_row), holders_(n_columns), sums_(n_columns),
          track_sources_(track_sources) {}

    // Reduces the equation and keeps what is left as a new pivot row; returns whether there was
    // anything left. An entry's id is its column, and residue(entry) its value, not zero.
    template <class Entries, class Residue>
    bool add(const Entries& equation, const Residue& residue) {
        reduce(equation, residue);
        if (reduced_.empty()) return false;
        const Column pivot = reduced_.front().column;
        const Value scale = modulus_.inverse(reduced_.front().value);
        for (Term& term : reduced_) term.value = modulus_.product(term.value, scale);

        const auto index = static_cast<Column>(rows_.size());
        for (Column holder : holders_[pivot])
            if (eliminate_from(rows_[holder], pivot) && track_sources_) eliminated_[holder].push_back(index);
        holders_[pivot] = {};

        for (auto term = reduced_.begin() + 1; term != reduced_.end(); ++term) holders_[term->column].push_back(index);
        row_of_pivot_[pivot] = index;
        rows_.push_back(reduced_);
        if (track_sources_) {
            reducers_.push_back(used_);
            eliminated_.emplace_back();
        }
        return true;
    }

    Column row_of_pivot(Column column) const { return row_of_pivot_[column]; }
    std::size_t rank() const { return rows_.size(); }
    const Row& row(Column index) const { return rows_[index]; }
    // With sources tracked: the rows that reduced the equation of row `index`, and the rows
    // eliminated from it later, ascending (rows are numbered in the order they were added).
    const std::vector<Column>& reducers(Column index) const { return reducers_[index]; }
    const std::vector<Column>& eliminated(Column index) const { return eliminated_[index]; }

private:
    // reduced_ := the equation minus its pivot columns' multiples of their rows, sorted, no zeros.
    template <class Entries, class Residue>
    void reduce(const Entries& equation, const Residue& residue) {
        ++stamp_;
        touched_.clear();
        used_.clear();
        auto add_to = [&](Column column, Value factor, Value value) {
            Sum& sum = sums_[column];
            if (sum.stamp != stamp_) {
                sum = {0, stamp_};
                touched_.push_back(column);
            }
            modulus_.accumulate(sum.value, factor, value);
        };
        for (const auto& entry : equation) {
            const auto column = static_cast<Column>(entry.id);
            const Value value = residue(entry);
            const Column pivot_row = row_of_pivot_[column];
            if (pivot_row == no_row) {
                add_to(column, 1, value);
                continue;
            }
            if (track_sources_) used_.push_back(pivot_row);
            const Value factor = modulus_.negative(value);
            const Row& row = rows_[pivot_row];
            for (auto term = row.begin() + 1; term != row.end(); ++term) add_to(term->column, factor, term->value);
        }
        std::sort(touched_.begin(), touched_.end());
        reduced_.clear();
        for (Column column : touched_) {
            const Value value = modulus_.settle(sums_[column].value);
            if (value != 0) reduced_.push_back({column, value});
        }
    }

    // row := row - row[pivot] * reduced_, which takes the pivot column out of the row; returns
    // whether the row held the column: holders_ keeps rows whose entry cancelled.
    bool eliminate_from(Row& row, Column pivot) {
        auto at = std::lower_bound(row.begin(), row.end(), pivot,
                                   [](const Term& term, Column column) { return term.column < column; });
        if (at == row.end() || at->column != pivot) return false;
        const Value factor = modulus_.negative(at->value);
        const auto index = static_cast<Column>(&row - rows_.data());
        merged_.clear();
        auto own = row.begin();
        for (auto term = reduced_.begin() + 1; term != reduced_.end(); ++term) {
            for (; own != row.end() && own->column < term->column; ++own)
                if (own != at) merged_.push_back(*own);
            const Value scaled = modulus_.product(factor, term->value);
            if (own != row.end() && own->column == term->column) {
                const Value sum = modulus_.sum(own->value, scaled);
                if (sum != 0) merged_.push_back({term->column, sum});
                ++own;
            } else {
                merged_.push_back({term->column, scaled});
                holders_[term->column].push_back(index);
            }
        }
        for (; own != row.end(); ++own)
            if (own != at) merged_.push_back(*own);
        row.swap(merged_);
        return true;
    }

    M modulus_;
    std::vector<Column> row_of_pivot_;
    std::vector<std::vector<Column>> holders_;  // column -> rows that held it when they got it
    std::vector<Row> rows_;
    // The accumulator: a column's sum counts only when its stamp is that of the current equation.
    struct Sum {
        std::uint64_t value = 0;
        std::uint32_t stamp = 0;
    };
    std::vector<Sum> sums_;
    std::uint32_t stamp_ = 0;
    std::vector<Column> touched_;
    Row reduced_;
    Row merged_;
    bool track_sources_;
    std::vector<Column> used_;                     // rows that reduced the current equation
    std::vector<std::vector<Column>> reducers_;    // row -> rows that reduced its equation
    std::vector<std::vector<Column>> eliminated_;  // row -> rows eliminated from it later
};

// Renumbers the ids of a flat system (FlatEquations) in place to columns 0, 1, ... in ascending
// order, so that columns compare as the ids do; returns the id of every column.
template <class System>
std::vector<IntegralId> renumber(System& system) {
    return rank_ids([&system](const auto& visit) {
        for (auto& entry : system.entries) visit(entry.id);
    });
}

// Indices of the non-empty equations of a renumbered system, ids ascending in each, by descending
// smallest column, shorter equations first among equal ones, input order among equally long.
// Taking equations that involve only simple integrals first keeps later pivots from landing in
// many earlier rows; short ones first keeps the rows short.
template <class System>
std::vector<std::size_t> elimination_order(const System& system, std::size_t n_columns) {
    auto slot = [&](std::size_t k) { return n_columns - 1 - static_cast<std::size_t>(system[k].front().id); };
    auto length = [&](std::size_t k) { return system[k].size(); };
    std::vector<std::size_t> count(n_columns + 1, 0);
    for (std::size_t k = 0; k < system.size(); ++k)
        if (length(k) != 0) ++count[slot(k)];
    std::size_t position = 0;
    for (auto& c : count) position += std::exchange(c, position);
    std::vector<std::size_t> order(position);
    for (std::size_t k = 0; k < system.size(); ++k)
        if (length(k) != 0) order[count[slot(k)]++] = k;
    // count[s] is now the end of slot s, and so the start of slot s + 1.
    std::size_t from = 0;
    for (std::size_t end : count) {
        std::stable_sort(order.begin() + static_cast<std::ptrdiff_t>(from), order.begin() + static_cast<std::ptrdiff_t>(end),
                         [&](std::size_t a, std::size_t b) { return length(a) < length(b); });
        from = end;
    }
    return order;
}

} // namespace veldra::echelon
