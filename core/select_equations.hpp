// Equation selection: the equations of a system that the reductions of chosen integrals (the
// targets) need, found from the system's image modulo a prime.
//
// The RREF is unique, so a target's row is the same in any subset of the equations whose span
// holds that row: its pivot is a pivot of the subset too, and its other ids are no pivots of the
// whole system, so none of the subset. The echelon records which rows went into which, and the
// equations of the rows that a target's row was built from span it.
//
// Over the image the engine takes the steps it takes over the exact system, and so selects the
// same equations, unless a value that the exact run forms (a ratio of minors of the system) is
// nonzero but vanishes in the image. For polynomial systems (image at a random point modulo a
// random prime p of Prime62) each such minor, of total degree at most r*D and with integer
// coefficients of at most b = r*(B + log2(r*T)) bits (r the rank, D the largest total degree,
// B the bits of the largest coefficient and T the most terms of a coefficient), vanishes with
// probability at most r*D / 2^61 (Schwartz-Zippel) + b / (61 * 5 * 10^16) (a nonzero integer of
// b bits has at most b / 61 prime factors above 2^61, among the 5.3 * 10^16 primes drawn from).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "containers.hpp"
#include "sparse_echelon.hpp"

namespace veldra {

// A modulus p with 2^61 < p < 2^62 chosen at run time: a prime drawn at random for each
// selection, so that no fixed system can hold an integer that vanishes modulo every choice (as
// 2^61 - 1 vanishes modulo itself). The arithmetic holds for any p in that range, which the
// primality test uses before p is known to be prime.
//
// A product is reduced by Barrett's method: with mu = floor(2^124 / p), the quotient estimated
// from the product's bits above 2^61 falls short of the true one by at most 2 (x < p^2 < 2^124).
class Prime62 {
public:
    using Value = std::uint64_t;
    static constexpr Value low = Value{1} << 61, high = Value{1} << 62;

    // low < p < high; not checked.
    explicit Prime62(Value p)
        : p_(p), mu_(static_cast<Value>((static_cast<unsigned __int128>(1) << 124) / p)) {}

    Value modulus() const { return p_; }
    Value reduce(Value a) const { return a >= p_ ? a - p_ : a; }
    Value product(Value a, Value b) const {
        const auto full = static_cast<unsigned __int128>(a) * b;
        const auto top = static_cast<Value>(full >> 61);
        const auto quotient = static_cast<Value>((static_cast<unsigned __int128>(top) * mu_) >> 63);
        // The remainder is below 3p < 2^64, so the low words give it.
        return reduce(reduce(static_cast<Value>(full) - quotient * p_));
    }
    Value sum(Value a, Value b) const { return reduce(a + b); }
    Value negative(Value a) const { return a == 0 ? 0 : p_ - a; }
    Value power(Value a, Value e) const {
        Value result = 1;
        for (; e != 0; e >>= 1, a = product(a, a))
            if (e & 1) result = product(result, a);
        return result;
    }
    Value inverse(Value a) const { return power(a, p_ - 2); }
    void accumulate(std::uint64_t& sum, Value a, Value b) const { sum = reduce(sum + product(a, b)); }
    Value settle(std::uint64_t sum) const { return sum; }

private:
    Value p_;
    Value mu_;
};

// Whether n, odd with Prime62::low < n < Prime62::high, is prime: Miller-Rabin with the first
// twelve primes as bases, which no composite below 3.3 * 10^24 passes.
inline bool is_prime62(std::uint64_t n) {
    const Prime62 m(n);
    std::uint64_t odd = n - 1;
    int twos = 0;
    for (; (odd & 1) == 0; odd >>= 1) ++twos;
    for (std::uint64_t base : {2, 3, 5, 7, 11, 13, 17, 19, 23, 29, 31, 37}) {
        std::uint64_t x = m.power(base, odd);
        if (x == 1 || x == n - 1) continue;
        int squarings = 1;
        for (; squarings < twos && x != n - 1; ++squarings) x = m.product(x, x);
        if (x != n - 1) return false;
    }
    return true;
}

// A prime between 2^61 and 2^62, each of them (over 5 * 10^16) equally likely, drawn with draw,
// a source of uniform 64-bit values such as std::mt19937_64.
template <class Draw>
Prime62 random_prime62(Draw& draw) {
    for (;;) {
        const std::uint64_t candidate = Prime62::low | (draw() >> 3) | 1;
        if (is_prime62(candidate)) return Prime62(candidate);
    }
}

// A residue modulo m drawn uniformly with draw (as random_prime62's).
template <class Draw>
Prime62::Value random_residue(const Prime62& m, Draw& draw) {
    for (;;) {
        const std::uint64_t value = draw() >> 2;  // below 2^62 < 2p: taken more than half the time
        if (value < m.modulus()) return value;
    }
}

// How often select_equations polls (below), in equations; the default poll does nothing.
inline constexpr std::size_t poll_interval = 256;

struct NoPoll {
    void operator()() const {}
};

// The indices, ascending, of equations of the system that give every target the row it has in
// the RREF of the whole system (smallest id eliminated first), up to a factor; an id that is no
// pivot of the whole system needs none. Without targets: a largest set of linearly independent
// equations, whose RREF is the whole system's.
// The system's equations are runs of entries with an id and a value that residue(entry) reads,
// ids ascending, residues not zero, modulo the modulus that modulus holds. It is taken by value:
// its ids are renumbered in place. poll() is called before the first equation and then every
// poll_interval equations; what it throws (an interrupt of the caller's) leaves the call.
template <echelon::Modulus M, class System, class Residue, class Poll = NoPoll>
std::vector<std::size_t> select_equations(System system, const std::optional<std::vector<IntegralId>>& targets,
                                          const Residue& residue, const M& modulus = M{},
                                          const Poll& poll = Poll{}) {
    using echelon::Column;
    const std::vector<IntegralId> ids = echelon::renumber(system);
    echelon::SparseEchelon<M> echelon(ids.size(), targets.has_value(), modulus);
    std::vector<std::size_t> source;  // row -> the equation it began as
    std::size_t seen = 0;
    for (std::size_t k : echelon::elimination_order(system, ids.size())) {
        if (seen++ % poll_interval == 0) poll();
        if (echelon.add(system[k], residue)) source.push_back(k);
    }
    if (!targets) {
        std::sort(source.begin(), source.end());
        return source;
    }

    // A row as it was once `time` rows had been added: its equation, the rows that reduced it as
    // they were when it was added, and the rows added before `time` that were eliminated from it,
    // as each was when it was added. A later state holds an earlier one, so each row keeps the
    // latest time reached; the rows a row took in after its use need not be selected.
    struct State {
        Column row, time;
    };
    constexpr Column unreached = echelon::no_row;
    std::vector<Column> reached(source.size(), unreached);
    std::vector<State> pending;
    auto require = [&](Column row, Column time) {
        if (reached[row] != unreached && reached[row] >= time) return;
        pending.push_back({row, time});
    };
    const auto rank = static_cast<Column>(source.size());
    for (IntegralId target : *targets) {
        const auto at = std::lower_bound(ids.begin(), ids.end(), target);
        if (at == ids.end() || *at != target) continue;
        const Column row = echelon.row_of_pivot(static_cast<Column>(at - ids.begin()));
        if (row != echelon::no_row) require(row, rank);
    }
    while (!pending.empty()) {
        const auto [row, time] = pending.back();
        pending.pop_back();
        const Column before = reached[row];
        if (before != unreached && before >= time) continue;
        reached[row] = time;
        if (before == unreached)
            for (Column reducer : echelon.reducers(row)) require(reducer, row);
        const auto& eliminated = echelon.eliminated(row);
        auto from = before == unreached ? eliminated.begin() : std::lower_bound(eliminated.begin(), eliminated.end(), before);
        for (; from != eliminated.end() && *from < time; ++from) require(*from, *from);
    }
    std::vector<std::size_t> selected;
    for (std::size_t row = 0; row < source.size(); ++row)
        if (reached[row] != unreached) selected.push_back(source[row]);
    std::sort(selected.begin(), selected.end());
    return selected;
}

} // namespace veldra
