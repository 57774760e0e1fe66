// Back substitution: every row is reduced by the final forms of the rows before it.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <limits>
#include <optional>
#include <queue>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "coefficient.hpp"
#include "containers.hpp"
#include "parallel.hpp"
#include "progress.hpp"
#include "replace_sint.hpp"

namespace veldra {

namespace detail {

// True for rows as forward elimination makes them: pivots strictly descending, and each row's
// smallest id is its own pivot.
template <class C>
bool is_echelon(const RowList<C>& rows) {
    for (std::size_t k = 0; k < rows.size(); ++k) {
        const auto& [pivot, equation] = rows[k];
        if (equation.empty() || equation.begin()->first != pivot) return false;
        if (k > 0 && rows[k - 1].first <= pivot) return false;
    }
    return true;
}

// Applies the earlier rows in order, each one whose pivot the current equation still contains.
// A step that would cancel the equation completely is not taken.
template <Coefficient C>
void substitute_literally(RowList<C>& rows, std::size_t k) {
    Equation<C>& current = rows[k].second;
    for (std::size_t i = 0; i < k; ++i) {
        const auto& [pivot, earlier] = rows[i];
        if (!current.contains(pivot)) continue;
        Equation<C> reduced = current;
        if (eliminate(pivot, earlier, reduced) != Elimination::cancelled)
            current = std::move(reduced);
    }
}

// For echelon rows the final form of an earlier row holds its pivot and otherwise only ids that
// are no row's pivot. Applying it therefore neither brings in nor removes another pivot, so the
// earlier rows that act on row k are exactly those whose pivots row k holds on entry, and no step
// can cancel it (its own pivot is below every id of the earlier rows). Visiting its entries from
// the largest id down meets them in row order.
template <Coefficient C>
std::vector<std::size_t> earlier_rows(const RowList<C>& rows, const std::vector<IntegralId>& pivots, std::size_t k) {
    const Equation<C>& current = rows[k].second;
    std::vector<std::size_t> earlier;
    for (auto it = current.rbegin(); it != current.rend() && it->first > rows[k].first; ++it) {
        auto at = std::lower_bound(pivots.begin(), pivots.end(), it->first, std::greater<>());
        if (at != pivots.end() && *at == it->first)
            earlier.push_back(static_cast<std::size_t>(at - pivots.begin()));
    }
    return earlier;
}

// Applies the final forms of the earlier rows (earlier_rows) to echelon row k. The normalisations
// in between wait for the last step where the kind allows it (can_defer_normalize).
template <Coefficient C>
void substitute_echelon(const RowList<C>& rows, const std::vector<std::size_t>& earlier, Equation<C>& current) {
    bool owed = false;
    for (std::size_t i : earlier) {
        if (reduce(rows[i].first, rows[i].second, current) != Elimination::reduced) continue;
        owed = can_defer_normalize(std::as_const(current));
        if (!owed) normalize_row(current);
    }
    if (owed) normalize_row(current);
}

template <Coefficient C>
void substitute_echelon(RowList<C>& rows, const std::vector<std::size_t>& earlier, std::size_t k) {
    substitute_echelon(std::as_const(rows), earlier, rows[k].second);
}

// Row k reduced by its earlier rows as substitute_echelon reduces it, those split into `parts`
// runs of consecutive rows, each run applied on a thread of its own to a row of its own: the
// run's entries of row k and a marker id X of coefficient u. Reduced, that row reads
// lambda*u*X + M with M equal to lambda times the run's entries (modulo the earlier rows), so
// row k, the run's entries replaced by -u*X and reduced by it, holds them as the other rows
// would give them. The row differs from substitute_echelon's by a factor, so this is for kinds
// with canonical rows, or rows canonical up to a sign that leading_sign tells: the row is given
// the sign of its pivot coefficient times those of the earlier rows, as one run gives it. Returns
// false, row k unchanged, when the ids leave no room for the markers.
template <Coefficient C>
bool substitute_echelon_split(RowList<C>& rows, const std::vector<std::size_t>& earlier, std::size_t k,
                              std::size_t parts) {
    Equation<C>& current = rows[k].second;
    IntegralId top = current.rbegin()->first;
    for (std::size_t i : earlier) top = std::max(top, rows[i].second.rbegin()->first);
    if (top > std::numeric_limits<IntegralId>::max() - static_cast<IntegralId>(parts)) return false;
    int sign = 1;
    if constexpr (HasLeadingSign<C>) {
        sign = leading_sign(current.begin()->second);
        for (std::size_t i : earlier) sign *= leading_sign(rows[i].second.begin()->second);
    }
    // u: a one-entry row normalised, 1 for the kinds at hand; any nonzero value would do.
    Equation<C> unit{*current.begin()};
    normalize_row(unit);
    const C& u = unit.begin()->second;
    std::vector<Equation<C>> run(parts);
    std::vector<std::vector<std::size_t>> runs(parts);
    for (std::size_t g = 0; g < parts; ++g) {
        const IntegralId marker = top + 1 + static_cast<IntegralId>(g);
        for (std::size_t r = earlier.size() * g / parts; r < earlier.size() * (g + 1) / parts; ++r) {
            runs[g].push_back(earlier[r]);
            run[g].insert(current.extract(rows[earlier[r]].first));
        }
        run[g].emplace(marker, u);
        current.emplace(marker, -u);
    }
    std::vector<std::exception_ptr> failures(parts);
    auto reduce_run = [&](std::size_t g) {
        try {
            substitute_echelon(rows, runs[g], run[g]);
        } catch (...) {
            failures[g] = std::current_exception();
        }
    };
    {
        std::vector<std::jthread> helpers;
        for (std::size_t g = 1; g < parts; ++g)
            helpers.emplace_back([&, g] {
                reduce_run(g);
                end_thread(std::type_identity<C>{});
            });
        reduce_run(0);
    }
    for (const std::exception_ptr& failure : failures)
        if (failure) std::rethrow_exception(failure);
    for (std::size_t g = 0; g < parts; ++g) reduce(top + 1 + static_cast<IntegralId>(g), run[g], current);
    normalize_row(current);
    if constexpr (HasLeadingSign<C>)
        if (current.size() > 1 && leading_sign(current.begin()->second) != sign)
            for (auto& entry : current) negate(entry.second);
    return true;
}

// The fewest earlier rows of a run of substitute_echelon_split: each run costs the row a reduction more.
inline constexpr std::size_t rows_per_part = 16;

// Back substitution of echelon rows on `threads` threads of their own: a row is taken, lowest
// index first, once the earlier rows it needs are final, and reduced as substitute_echelon
// reduces it alone, so that the rows are those of one thread, byte for byte; where the kind's
// rows are canonical (or canonical up to a sign it tells), a row of many earlier rows takes idle
// threads along for runs of them (substitute_echelon_split), to the same row. The calling thread
// reports ("back substitution", done, rows) meanwhile (run_tasks). With kept (a flag per row),
// only the kept rows and the rows they need, directly or through others, are reduced (the report
// counts those): every other row is emptied at once, and a needed row not kept once the rows
// that need it are final.
template <Coefficient C, class Report>
void substitute_on_threads(RowList<C>& rows, const std::vector<IntegralId>& pivots, std::size_t threads,
                           const Report& report, const std::vector<bool>* kept = nullptr) {
    const std::size_t n = rows.size();
    std::vector<std::vector<std::size_t>> earlier(n), later(n);
    for (std::size_t k = 0; k < n; ++k) earlier[k] = earlier_rows(rows, pivots, k);
    // wanted[k]: row k is kept or needed by a wanted row. A row needs only earlier rows, so a
    // pass from the last row down sees each row's wanting before the row itself.
    std::vector<bool> wanted(n, true);
    if (kept != nullptr) {
        wanted = *kept;
        for (std::size_t k = n; k-- > 0;)
            if (wanted[k])
                for (std::size_t i : earlier[k]) wanted[i] = true;
    }
    std::vector<std::size_t> waiting(n);
    std::priority_queue<std::size_t, std::vector<std::size_t>, std::greater<>> ready;
    std::size_t tasks = 0;
    for (std::size_t k = 0; k < n; ++k) {
        if (!wanted[k]) {
            Equation<C>().swap(rows[k].second);
            continue;
        }
        ++tasks;
        waiting[k] = earlier[k].size();
        for (std::size_t i : earlier[k]) later[i].push_back(k);
        if (waiting[k] == 0) ready.push(k);
    }
    // needed[i]: the rows not final yet that read row i.
    std::vector<std::size_t> needed(n);
    for (std::size_t i = 0; i < n; ++i) needed[i] = later[i].size();
    const bool split = HasLeadingSign<C> || rows_are_canonical(std::type_identity<C>{});
    std::atomic<std::size_t> running{0};
    auto release = [&](std::size_t i) {
        if (kept != nullptr && !(*kept)[i] && needed[i] == 0) Equation<C>().swap(rows[i].second);
    };
    run_tasks(
        tasks, threads,
        [&]() -> std::optional<std::size_t> {
            if (ready.empty()) return std::nullopt;
            const std::size_t k = ready.top();
            ready.pop();
            return k;
        },
        [&](std::size_t k) {
            // A long row whose reduction finds threads idle takes them along where the kind
            // allows it: the chain of the top sector's rows bounds the pass otherwise.
            const std::size_t others = running.fetch_add(1);
            const std::size_t parts = std::min(threads - std::min(others, threads - 1),
                                               earlier[k].size() / rows_per_part);
            if (!(split && parts > 1 && substitute_echelon_split(rows, earlier[k], k, parts)))
                substitute_echelon(rows, earlier[k], k);
            running.fetch_sub(1);
        },
        [&](std::size_t k) {
            for (std::size_t j : later[k])
                if (--waiting[j] == 0) ready.push(j);
            for (std::size_t i : earlier[k]) {
                --needed[i];
                release(i);
            }
            release(k);
        },
        [&](std::size_t done) { report("back substitution", done, tasks); },
        [] { end_thread(std::type_identity<C>{}); });
}

} // namespace detail

// Returns the rows with the pivots of all earlier rows eliminated from each row, using the earlier
// rows' final forms in order; length, order and pivot ids are kept. With verbose, writes one
// "Rows solved" line per row and no newline, and tells report ("back substitution", rows done,
// rows) in any case. Without verbose, rows in echelon form (as forward elimination leaves them)
// are reduced on `threads` threads when that is more than one, to the same rows; then keep, when
// given, names the pivots (ascending) whose rows are wanted: the others come back empty, those
// that no wanted row needs never reduced, the others emptied as soon as the rows that need them
// are final. Throws what the replacement step throws.
template <Coefficient C, class Report = progress::NoReport>
RowList<C> gauss_bwd_elim(RowList<C> fwd_ibps, bool verbose, const Report& report = {}, std::size_t threads = 1,
                          const std::vector<IntegralId>* keep = nullptr) {
    const auto n = static_cast<std::int32_t>(fwd_ibps.size());
    std::vector<IntegralId> pivots;
    const bool echelon = detail::is_echelon(fwd_ibps);
    if (echelon) {
        pivots.reserve(fwd_ibps.size());
        for (const auto& row : fwd_ibps) pivots.push_back(row.first);
    }
    const auto rows = static_cast<std::size_t>(n);
    report("back substitution", 0, rows);
    if (echelon && !verbose && (threads > 1 || keep != nullptr) && rows > 0) {
        std::vector<bool> kept;
        if (keep != nullptr)
            for (IntegralId pivot : pivots) kept.push_back(std::binary_search(keep->begin(), keep->end(), pivot));
        detail::substitute_on_threads(fwd_ibps, pivots, threads, report, keep != nullptr ? &kept : nullptr);
        report("back substitution", rows, rows);
        return fwd_ibps;
    }
    for (std::int32_t k = 0; k < n; ++k) {
        const auto row = static_cast<std::size_t>(k);
        if (echelon)
            detail::substitute_echelon(fwd_ibps, detail::earlier_rows(fwd_ibps, pivots, row), row);
        else
            detail::substitute_literally(fwd_ibps, row);
        if (verbose) progress::rows_solved(k + 1, n);
        report("back substitution", row + 1, rows);
    }
    return fwd_ibps;
}

} // namespace veldra
