// Counters shared by the benchmark programs.
#pragma once

#include <benchmark/benchmark.h>

namespace veldra::bench {

// A counter of n things done per iteration, shown per second.
template <class N>
benchmark::Counter per_second(N n) {
    return benchmark::Counter(static_cast<double>(n), benchmark::Counter::kIsIterationInvariantRate);
}

} // namespace veldra::bench
