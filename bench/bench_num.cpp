// The hot paths of veldra_num: the replacement step and row normalisation over the prime field,
// and the field operations they are made of.
#include <cstdint>
#include <iterator>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>

#include "core/elimination.hpp"
#include "finite_field/field_elem.hpp"
#include "harness.hpp"
#include "ibp_rows.hpp"

namespace {

using veldra::IntegralId;
using veldra::bench::per_second;
using veldra::ff::FieldElem;
using System = veldra::EquationSystem<FieldElem>;

// Rows met in mid-elimination have no structure left in their coefficients: uniform nonzero
// residues.
FieldElem random_elem(std::mt19937_64& rng) {
    std::uniform_int_distribution<std::int32_t> value(1, veldra::ff::prime - 1);
    return FieldElem{value(rng)};
}

// Every row met after the first sweep has been normalised to 1 at its smallest id.
System field_block(std::int64_t entries, std::int64_t rows) {
    auto block = veldra::bench::ibp_block<FieldElem>(entries, rows, random_elem, 20240601);
    for (auto& row : block) veldra::ff::normalize_row(row);
    return block;
}

std::vector<FieldElem> random_elems(std::size_t n, std::uint64_t seed) {
    std::mt19937_64 rng(seed);
    std::vector<FieldElem> elems(n);
    for (auto& e : elems) e = random_elem(rng);
    return elems;
}

constexpr std::int64_t block_rows = 8;
constexpr std::size_t op_count = 4096;

// replace_sint as the Python module calls it: every later row copied and reduced by the pivot.
void replace_sint_field(benchmark::State& state) {
    const System block = field_block(state.range(0), block_rows);
    const IntegralId key = block.front().begin()->first;
    for (auto _ : state) {
        System reduced = veldra::replace_sint(key, block);
        benchmark::DoNotOptimize(reduced);
    }
    const auto entries = veldra::bench::entry_count(block);
    state.counters["entries"] = per_second(entries);
    state.counters["rows"] = per_second(block_rows);
}
BENCHMARK(replace_sint_field)->ArgName("entries")->Arg(10)->Arg(20)->Arg(50);

// Forward elimination of one block and of everything it hands on, sweep by sweep: the pass's own
// working rows rather than the replacement step on Equations.
void gauss_fwd_elim_field(benchmark::State& state) {
    const System block = field_block(state.range(0), block_rows);
    const veldra::BlockList<FieldElem> blocks = {{block.front().begin()->first, block}};
    for (auto _ : state) {
        auto rows = veldra::gauss_fwd_elim(blocks, false);
        benchmark::DoNotOptimize(rows);
    }
    state.counters["entries"] = per_second(veldra::bench::entry_count(block));
}
BENCHMARK(gauss_fwd_elim_field)->ArgName("entries")->Arg(10)->Arg(20)->Arg(50);

// The cascade: rows {1: 1, 10^6 + j: 1} behind a chain {k: 1, k + 1: 1} of small ids. Every row
// reaches, with all the others, one group after another that has no first row yet, so the quiet
// pass decides a first row among them at each.
veldra::BlockList<FieldElem> cascade_blocks(std::int64_t rows, std::int64_t chain) {
    System system;
    for (IntegralId k = 1; k <= chain; ++k) system.push_back({{k, FieldElem{1}}, {k + 1, FieldElem{1}}});
    for (IntegralId j = 0; j < rows; ++j) system.push_back({{1, FieldElem{1}}, {1000000 + j, FieldElem{1}}});
    return veldra::ibps_to_blocks(system);
}

void gauss_fwd_elim_cascade(benchmark::State& state) {
    const auto blocks = cascade_blocks(state.range(0), state.range(1));
    for (auto _ : state) {
        auto rows = veldra::gauss_fwd_elim(blocks, false);
        benchmark::DoNotOptimize(rows);
    }
    state.counters["rows"] = per_second(state.range(0));
}
BENCHMARK(gauss_fwd_elim_cascade)->ArgNames({"rows", "chain"})->Args({2000, 0})->Args({4000, 0})->Args({4000, 100});

// The copies replace_sint makes of the later rows, alone: what the container costs.
void copy_rows_field(benchmark::State& state) {
    const System block = field_block(state.range(0), block_rows);
    for (auto _ : state) {
        System copies(std::next(block.begin()), block.end());
        benchmark::DoNotOptimize(copies);
    }
    state.counters["entries"] = per_second(veldra::bench::entry_count(block));
}
BENCHMARK(copy_rows_field)->ArgName("entries")->Arg(10)->Arg(20)->Arg(50);

// The leading coefficient is set off 1 before each call, or the call returns at once.
void normalize_row_field(benchmark::State& state) {
    auto row = field_block(state.range(0), 0).front();
    for (auto _ : state) {
        row.begin()->second = FieldElem{2};
        veldra::ff::normalize_row(row);
        benchmark::DoNotOptimize(row);
    }
    state.counters["entries"] = per_second(row.size());
}
BENCHMARK(normalize_row_field)->ArgName("entries")->Arg(10)->Arg(20)->Arg(50);

template <class Op>
void field_op(benchmark::State& state, Op op) {
    const auto a = random_elems(op_count, 1);
    const auto b = random_elems(op_count, 2);
    veldra::bench::time_pairwise(state, a, b, op);
}

void field_product(benchmark::State& state) {
    field_op(state, [](FieldElem a, FieldElem b) { return a * b; });
}
BENCHMARK(field_product);

void field_difference(benchmark::State& state) {
    field_op(state, [](FieldElem a, FieldElem b) { return a - b; });
}
BENCHMARK(field_difference);

void field_inverse(benchmark::State& state) {
    field_op(state, [](FieldElem a, FieldElem) { return veldra::ff::inverse(a); });
}
BENCHMARK(field_inverse);

}  // namespace

BENCHMARK_MAIN();
