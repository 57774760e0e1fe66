// Solving a system without progress lines: its rows computed from the reduced row echelon form
// (RREF) instead of sweep by sweep.
//
// The rows that the sweeps return depend only on the system, in this way: the pivots are those of
// the RREF with the smallest id eliminated first, largest pivot first; the row of pivot p is the
// RREF row (coefficient 1 at p), except when the first equation whose smallest id is p holds no
// other pivot id: then the sweeps leave that equation as it is, and so does this.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <utility>
#include <vector>

#include "../core/id_ranks.hpp"
#include "flat_system.hpp"

namespace veldra::ff {

namespace rref {

using Column = std::uint32_t;
inline constexpr Column no_row = std::numeric_limits<Column>::max();

struct Term {
    Column column;
    std::uint32_t value;
};
using Row = std::vector<Term>;

// Renumbers the ids of the system in place, 0, 1, ... in ascending order, so that these columns
// compare as the ids do; returns the id of every column.
inline std::vector<IntegralId> renumber(FlatSystem& system) {
    return rank_ids([&system](const auto& visit) {
        for (Entry& entry : system.entries) visit(entry.id);
    });
}

inline Column column(const Entry& entry) { return static_cast<Column>(entry.id); }

inline std::uint32_t product(std::uint64_t a, std::uint64_t b) {
    return static_cast<std::uint32_t>(a * b % prime);
}

// The RREF, built one equation at a time. Every pivot row is kept fully reduced: it holds its own
// pivot column, with coefficient 1, and otherwise only columns that are no pivot. An equation is
// reduced against them in one pass over a dense accumulator; a new pivot row is then eliminated
// from the earlier rows that hold its column, found through the index `holders`.
class Echelon {
public:
    explicit Echelon(std::size_t n_columns)
        : row_of_pivot_(n_columns, no_row), holders_(n_columns), sums_(n_columns) {}

    // Reduces the equation, its ids renumbered to columns, and keeps what is left as a new pivot row.
    void add(std::span<const Entry> equation) {
        reduce(equation);
        if (reduced_.empty()) return;
        const Column pivot = reduced_.front().column;
        const std::uint32_t scale = inverse(FieldElem{static_cast<std::int32_t>(reduced_.front().value)}).value;
        for (Term& term : reduced_) term.value = product(term.value, scale);
        for (Column holder : holders_[pivot]) eliminate_from(rows_[holder], pivot);
        holders_[pivot] = {};

        const auto index = static_cast<Column>(rows_.size());
        for (auto term = reduced_.begin() + 1; term != reduced_.end(); ++term) holders_[term->column].push_back(index);
        row_of_pivot_[pivot] = index;
        rows_.push_back(reduced_);
    }

    Column row_of_pivot(Column column) const { return row_of_pivot_[column]; }
    std::size_t rank() const { return rows_.size(); }
    const Row& row(Column index) const { return rows_[index]; }

private:
    // reduced_ := the equation minus its pivot columns' multiples of their rows, sorted, no zeros.
    // Sums stay below 2^63 by reducing them when they pass 2^62, far above one product (< 2^40).
    void reduce(std::span<const Entry> equation) {
        ++stamp_;
        touched_.clear();
        auto add_to = [&](Column column, std::uint64_t amount) {
            Sum& sum = sums_[column];
            if (sum.stamp != stamp_) {
                sum = {0, stamp_};
                touched_.push_back(column);
            }
            sum.value += amount;
            if (sum.value >= std::uint64_t{1} << 62) sum.value %= prime;
        };
        for (const Entry& entry : equation) {
            const auto value = static_cast<std::uint64_t>(entry.value.value);
            const Column pivot_row = row_of_pivot_[column(entry)];
            if (pivot_row == no_row) {
                add_to(column(entry), value);
                continue;
            }
            const std::uint64_t factor = prime - value;
            const Row& row = rows_[pivot_row];
            for (auto term = row.begin() + 1; term != row.end(); ++term) add_to(term->column, factor * term->value);
        }
        std::sort(touched_.begin(), touched_.end());
        reduced_.clear();
        for (Column column : touched_) {
            const auto value = static_cast<std::uint32_t>(sums_[column].value % prime);
            if (value != 0) reduced_.push_back({column, value});
        }
    }

    // row := row - row[pivot] * reduced_, which takes the pivot column out of the row. Does nothing
    // when the row no longer holds the column: holders_ keeps rows whose entry cancelled.
    void eliminate_from(Row& row, Column pivot) {
        auto at = std::lower_bound(row.begin(), row.end(), pivot,
                                   [](const Term& term, Column column) { return term.column < column; });
        if (at == row.end() || at->column != pivot) return;
        const std::uint64_t factor = prime - at->value;
        const auto index = static_cast<Column>(&row - rows_.data());
        merged_.clear();
        auto own = row.begin();
        for (auto term = reduced_.begin() + 1; term != reduced_.end(); ++term) {
            for (; own != row.end() && own->column < term->column; ++own)
                if (own != at) merged_.push_back(*own);
            const std::uint32_t scaled = product(factor, term->value);
            if (own != row.end() && own->column == term->column) {
                const std::uint32_t sum = (own->value + scaled) % prime;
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
    }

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
};

// Equation indices, non-empty ones only, by descending smallest column; input order among equal.
// Taking equations that involve only simple integrals first keeps later pivots from landing in
// many earlier rows.
inline std::vector<std::size_t> processing_order(const FlatSystem& system, std::size_t n_columns) {
    auto slot = [&](std::size_t k) { return n_columns - 1 - column(system[k].front()); };
    std::vector<std::size_t> count(n_columns + 1, 0);
    for (std::size_t k = 0; k < system.size(); ++k)
        if (!system[k].empty()) ++count[slot(k)];
    std::size_t position = 0;
    for (auto& c : count) position += std::exchange(c, position);
    std::vector<std::size_t> order(position);
    for (std::size_t k = 0; k < system.size(); ++k)
        if (!system[k].empty()) order[count[slot(k)]++] = k;
    return order;
}

} // namespace rref

// The rows that solve_ibps returns for the system, without progress lines.
inline FlatRows solve_by_rref(FlatSystem system) {
    using namespace rref;
    const std::vector<IntegralId> ids = renumber(system);
    const std::size_t n_columns = ids.size();

    Echelon echelon(n_columns);
    for (std::size_t k : processing_order(system, n_columns)) echelon.add(system[k]);

    // The first equation of every smallest column, in input order.
    std::vector<std::size_t> first_equation(n_columns, system.size());
    for (std::size_t k = system.size(); k-- > 0;)
        if (!system[k].empty()) first_equation[column(system[k].front())] = k;

    auto holds_other_pivot = [&](std::span<const Entry> equation) {
        return std::any_of(equation.begin() + 1, equation.end(),
                           [&](const Entry& entry) { return echelon.row_of_pivot(column(entry)) != no_row; });
    };

    FlatRows rows;
    rows.pivots.reserve(echelon.rank());
    for (std::size_t pivot = n_columns; pivot-- > 0;) {
        const Column index = echelon.row_of_pivot(static_cast<Column>(pivot));
        if (index == no_row) continue;
        rows.pivots.push_back(ids[pivot]);
        const std::size_t first = first_equation[pivot];
        if (first < system.size() && !holds_other_pivot(system[first])) {
            for (const Entry& entry : system[first]) rows.equations.entries.push_back({ids[column(entry)], entry.value});
        } else {
            for (const Term& term : echelon.row(index))
                rows.equations.entries.push_back({ids[term.column], FieldElem{static_cast<std::int32_t>(term.value)}});
        }
        rows.equations.close_equation();
    }
    return rows;
}

} // namespace veldra::ff
