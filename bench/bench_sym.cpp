// The hot paths of veldra: the replacement step and row normalisation over integer polynomials,
// and the polynomial operations they are made of.
#include <cstdint>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>

#include "core/elimination.hpp"
#include "harness.hpp"
#include "ibp_rows.hpp"
#include "symbolic/flint_poly.hpp"

namespace {

using veldra::IntegralId;
using veldra::bench::per_second;
using veldra::sym::FlintPoly;
using System = veldra::EquationSystem<FlintPoly>;

// IBP coefficients are polynomials in d with small integers, of degree 1 when generated and of a
// few more once elimination has multiplied them together.
FlintPoly random_poly(std::mt19937_64& rng, std::int64_t degree) {
    std::uniform_int_distribution<std::int64_t> small(-9, 9);
    std::vector<std::int64_t> coeffs(static_cast<std::size_t>(degree + 1));
    for (auto& c : coeffs) c = small(rng);
    while (coeffs.back() == 0) coeffs.back() = small(rng);
    return FlintPoly(coeffs);
}

System poly_block(std::int64_t entries, std::int64_t rows, std::int64_t degree) {
    auto make = [degree](std::mt19937_64& rng) { return random_poly(rng, degree); };
    return veldra::bench::ibp_block<FlintPoly>(entries, rows, make, 20240601);
}

std::vector<FlintPoly> random_polys(std::size_t n, std::int64_t degree, std::uint64_t seed) {
    std::mt19937_64 rng(seed);
    std::vector<FlintPoly> polys;
    polys.reserve(n);
    for (std::size_t i = 0; i < n; ++i) polys.push_back(random_poly(rng, degree));
    return polys;
}

constexpr std::int64_t block_rows = 8;
constexpr std::size_t op_count = 1024;

// replace_sint as the Python module calls it: every later row copied, reduced by the pivot and
// divided by the gcd of its coefficients.
void replace_sint_poly(benchmark::State& state) {
    const System block = poly_block(state.range(0), block_rows, state.range(1));
    const IntegralId key = block.front().begin()->first;
    for (auto _ : state) {
        System reduced = veldra::replace_sint(key, block);
        benchmark::DoNotOptimize(reduced);
    }
    const auto entries = veldra::bench::entry_count(block);
    state.counters["entries"] = per_second(entries);
    state.counters["rows"] = per_second(block_rows);
}
BENCHMARK(replace_sint_poly)->ArgNames({"entries", "degree"})->ArgsProduct({{10, 20, 50}, {1, 4}});

// A row whose coefficients share a linear factor, as the difference of two scaled rows often
// does; the copy that restores it before each call is not timed.
void normalize_row_poly(benchmark::State& state) {
    const auto degree = state.range(1);
    std::mt19937_64 rng(7);
    const FlintPoly factor = random_poly(rng, 1);
    auto original = poly_block(state.range(0), 0, degree).front();
    for (auto& entry : original) entry.second = entry.second * factor;
    for (auto _ : state) {
        state.PauseTiming();
        auto row = original;
        state.ResumeTiming();
        veldra::sym::normalize_row(row);
        benchmark::DoNotOptimize(row);
    }
    state.counters["entries"] = per_second(original.size());
}
BENCHMARK(normalize_row_poly)->ArgNames({"entries", "degree"})->ArgsProduct({{10, 20, 50}, {1, 4}});

template <class Op>
void poly_op(benchmark::State& state, Op op) {
    const auto a = random_polys(op_count, state.range(0), 1);
    const auto b = random_polys(op_count, state.range(0), 2);
    veldra::bench::time_pairwise(state, a, b, op);
}

void poly_product(benchmark::State& state) {
    poly_op(state, [](const FlintPoly& a, const FlintPoly& b) { return a * b; });
}
BENCHMARK(poly_product)->ArgName("degree")->Arg(1)->Arg(4);

void poly_difference(benchmark::State& state) {
    poly_op(state, [](const FlintPoly& a, const FlintPoly& b) { return a - b; });
}
BENCHMARK(poly_difference)->ArgName("degree")->Arg(1)->Arg(4);

void poly_negation(benchmark::State& state) {
    poly_op(state, [](const FlintPoly& a, const FlintPoly&) { return -a; });
}
BENCHMARK(poly_negation)->ArgName("degree")->Arg(1)->Arg(4);

// The step normalize_row takes once per sum of coefficients, and per entry when the row's gcd is
// not 1.
void poly_gcd(benchmark::State& state) {
    poly_op(state, [](const FlintPoly& a, const FlintPoly& b) {
        FlintPoly g;
        fmpz_poly_gcd(g.get(), a.get(), b.get());
        return g;
    });
}
BENCHMARK(poly_gcd)->ArgName("degree")->Arg(1)->Arg(4);

}  // namespace

BENCHMARK_MAIN();
