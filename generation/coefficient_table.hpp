// The distinct coefficients of a system, each an integer polynomial in d and the invariants kept
// once: a generated system has a few thousand among millions of entries.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "numbers.hpp"

namespace veldra::gen {

class CoefficientTable {
public:
    CoefficientTable() : slots_(1024, 0) { starts_.push_back(0); }

    // The number of the polynomial with these terms (leading first, none zero), numbering it
    // if it is new.
    std::uint32_t intern(std::span<const Term<Int>> terms) {
        if (2 * (size() + 1) > slots_.size()) grow();
        std::size_t mask = slots_.size() - 1;
        for (std::size_t slot = hash_of(terms) & mask;; slot = (slot + 1) & mask) {
            std::uint32_t held = slots_[slot];
            if (held == 0) {
                terms_.insert(terms_.end(), terms.begin(), terms.end());
                starts_.push_back(terms_.size());
                slots_[slot] = static_cast<std::uint32_t>(size());
                return static_cast<std::uint32_t>(size() - 1);
            }
            if (equal((*this)[held - 1], terms)) return held - 1;
        }
    }

    std::size_t size() const { return starts_.size() - 1; }

    std::span<const Term<Int>> operator[](std::size_t k) const {
        return {terms_.data() + starts_[k], starts_[k + 1] - starts_[k]};
    }

private:
    static std::uint64_t hash_of(std::span<const Term<Int>> terms) {
        std::uint64_t h = 0x9e3779b97f4a7c15ULL;
        for (const auto& t : terms) {
            h = (h ^ t.monomial) * 0xff51afd7ed558ccdULL;
            h = (h ^ static_cast<std::uint64_t>(t.coefficient)) * 0xc4ceb9fe1a85ec53ULL;
            h ^= h >> 29;
        }
        return h;
    }

    static bool equal(std::span<const Term<Int>> a, std::span<const Term<Int>> b) {
        if (a.size() != b.size()) return false;
        for (std::size_t k = 0; k < a.size(); ++k)
            if (a[k].monomial != b[k].monomial || a[k].coefficient != b[k].coefficient) return false;
        return true;
    }

    void grow() {
        std::vector<std::uint32_t> slots(slots_.size() * 2, 0);
        std::size_t mask = slots.size() - 1;
        for (std::size_t k = 0; k < size(); ++k) {
            std::size_t slot = hash_of((*this)[k]) & mask;
            while (slots[slot] != 0) slot = (slot + 1) & mask;
            slots[slot] = static_cast<std::uint32_t>(k + 1);
        }
        slots_.swap(slots);
    }

    std::vector<Term<Int>> terms_;
    std::vector<std::size_t> starts_;
    std::vector<std::uint32_t> slots_;  // coefficient number + 1, 0 for an empty slot
};

} // namespace veldra::gen
