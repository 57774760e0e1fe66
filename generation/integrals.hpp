// Integrals as index vectors of fixed width, and a table that numbers them in the order they are
// first met.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

#include "numbers.hpp"

namespace veldra::gen {

constexpr int max_lines = 32;

// The indices a_1..a_N of an integral (or exponents over the lines), zero past the family's lines.
struct Indices {
    alignas(8) std::array<std::int8_t, max_lines> a{};

    friend bool operator==(const Indices& x, const Indices& y) {
        std::uint64_t u[4], v[4];
        std::memcpy(u, x.a.data(), sizeof u);
        std::memcpy(v, y.a.data(), sizeof v);
        return ((u[0] ^ v[0]) | (u[1] ^ v[1]) | (u[2] ^ v[2]) | (u[3] ^ v[3])) == 0;
    }
    std::int8_t& operator[](int n) { return a[n]; }
    std::int8_t operator[](int n) const { return a[n]; }
};

inline std::int8_t small(int value) {
    if (value < -127 || value > 127) throw OutOfRange("an index outgrows a byte");
    return static_cast<std::int8_t>(value);
}

// x + y and x - y, OutOfRange where an index outgrows its byte; the loops have no branch, so
// that they vectorise.
inline Indices operator+(const Indices& x, const Indices& y) {
    Indices sum;
    int out = 0;
    for (int n = 0; n < max_lines; ++n) {
        int v = x[n] + y[n];
        out |= (v < -127) | (v > 127);
        sum[n] = static_cast<std::int8_t>(v);
    }
    if (out) throw OutOfRange("an index outgrows a byte");
    return sum;
}

inline Indices operator-(const Indices& x, const Indices& y) {
    Indices difference;
    int out = 0;
    for (int n = 0; n < max_lines; ++n) {
        int v = x[n] - y[n];
        out |= (v < -127) | (v > 127);
        difference[n] = static_cast<std::int8_t>(v);
    }
    if (out) throw OutOfRange("an index outgrows a byte");
    return difference;
}

inline std::uint64_t hash_of(const Indices& x) {
    std::uint64_t w[4];
    std::memcpy(w, x.a.data(), sizeof w);
    std::uint64_t h = 0x9e3779b97f4a7c15ULL;
    for (std::uint64_t v : w) {
        h ^= v;
        h *= 0xff51afd7ed558ccdULL;
        h ^= h >> 32;
    }
    return h;
}

// The bit mask of the lines with a positive index.
inline std::uint32_t sector_of(const Indices& x, int n_lines) {
    std::uint32_t mask = 0;
    for (int n = 0; n < n_lines; ++n)
        if (x[n] > 0) mask |= std::uint32_t{1} << n;
    return mask;
}

// Numbers distinct index vectors 0, 1, 2, ... in the order they are first met.
class IntegralTable {
public:
    IntegralTable() : slots_(1024, 0) {}

    // The number of x, giving it the next one if it is new.
    std::uint32_t insert(const Indices& x) {
        if (2 * (keys_.size() + 1) > slots_.size()) grow();
        std::size_t mask = slots_.size() - 1;
        for (std::size_t slot = hash_of(x) & mask;; slot = (slot + 1) & mask) {
            std::uint32_t held = slots_[slot];
            if (held == 0) {
                keys_.push_back(x);
                slots_[slot] = static_cast<std::uint32_t>(keys_.size());
                return static_cast<std::uint32_t>(keys_.size() - 1);
            }
            if (keys_[held - 1] == x) return held - 1;
        }
    }

    // The number of x, or -1 if it was never met.
    std::int64_t find(const Indices& x) const {
        std::size_t mask = slots_.size() - 1;
        for (std::size_t slot = hash_of(x) & mask;; slot = (slot + 1) & mask) {
            std::uint32_t held = slots_[slot];
            if (held == 0) return -1;
            if (keys_[held - 1] == x) return held - 1;
        }
    }

    std::size_t size() const { return keys_.size(); }
    const Indices& operator[](std::size_t k) const { return keys_[k]; }

private:
    void grow() {
        std::vector<std::uint32_t> slots(slots_.size() * 2, 0);
        std::size_t mask = slots.size() - 1;
        for (std::size_t k = 0; k < keys_.size(); ++k) {
            std::size_t slot = hash_of(keys_[k]) & mask;
            while (slots[slot] != 0) slot = (slot + 1) & mask;
            slots[slot] = static_cast<std::uint32_t>(k + 1);
        }
        slots_.swap(slots);
    }

    std::vector<Indices> keys_;
    std::vector<std::uint32_t> slots_;  // key number + 1, 0 for an empty slot
};

} // namespace veldra::gen
