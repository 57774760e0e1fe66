// Randomised tests: their rounds scaled by VELDRA_TEST_MULTIPLIER, their seed taken from
// VELDRA_TEST_SEED or drawn fresh (each test reports it on failure).
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <random>

namespace veldra::testing {

inline int rounds(int base) {
    const char* text = std::getenv("VELDRA_TEST_MULTIPLIER");
    return std::max(1, static_cast<int>(base * (text ? std::atof(text) : 1.0)));
}

inline std::uint64_t test_seed() {
    const char* text = std::getenv("VELDRA_TEST_SEED");
    return text ? std::strtoull(text, nullptr, 10) : std::random_device()();
}

} // namespace veldra::testing
