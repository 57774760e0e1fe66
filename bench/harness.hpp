// Measuring helpers shared by the benchmark programs.
#pragma once

#include <cstddef>
#include <vector>

#include <benchmark/benchmark.h>

namespace veldra::bench {

// A counter of n things done per iteration, shown per second.
template <class N>
benchmark::Counter per_second(N n) {
    return benchmark::Counter(static_cast<double>(n), benchmark::Counter::kIsIterationInvariantRate);
}

// Times op over every pair (a[i], b[i]) and reports operations per second.
template <class T, class Op>
void time_pairwise(benchmark::State& state, const std::vector<T>& a, const std::vector<T>& b, Op op) {
    std::vector<T> out(a.size());
    for (auto _ : state) {
        for (std::size_t i = 0; i < a.size(); ++i) out[i] = op(a[i], b[i]);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.counters["ops"] = per_second(a.size());
}

} // namespace veldra::bench
