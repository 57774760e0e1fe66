// Laporta seeding in C++: from what a family's Python side derives once (IBP templates, zero
// sectors, representatives and symmetry maps), the IBP, symmetry and sector-mapping equations of
// every seed, integrals numbered so that more complex ones get smaller ids, every equation with
// its denominators cleared and its integer content divided out. The same system, equation for
// equation, as veldra_ibp/laporta.py builds, but for the order of the sector-mapping equations
// (laporta.py takes them from a set; here in the order their integrals are first met).
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "coefficient_table.hpp"
#include "integrals.hpp"
#include "numbers.hpp"
#include "transformation.hpp"

namespace veldra::gen {

// One term of an IBP relation: (d_part * d + sum_m a_m * c_m) I(a + shift), the c_m integer
// polynomials in the invariants.
struct TemplateTerm {
    Indices shift;
    Int d_part = 0;
    std::vector<std::pair<int, Poly>> a_parts;
};
using Template = std::vector<TemplateTerm>;

struct FamilyData {
    int n_lines = 0;
    int n_invariants = 0;
    std::vector<Template> templates;
    std::vector<bool> zero;                     // by sector mask (the propagators' bits)
    std::vector<std::int64_t> representative;   // by sector; -1 for a zero sector
    std::vector<std::uint32_t> seeded_sectors;  // the representatives, in seeding order
    std::vector<Transformation> transformations;
    std::vector<std::vector<int>> generators;   // by sector: its symmetries' transformations
    std::vector<int> sector_map;                // by sector: the map onto its representative, or -1
};

enum Kind { ibp = 0, symmetry = 1, mapping = 2 };

// Equation k's entries are [starts[k], starts[k + 1]) of ids and coefficients: an integral id
// (from 1) and the number of its coefficient in the table, in the order laporta.py gives them.
struct GeneratedSystem {
    int n_lines = 0;
    int n_invariants = 0;
    std::vector<Indices> integrals;  // integrals[id - 1]
    CoefficientTable coefficients;
    std::vector<std::uint32_t> ids;
    std::vector<std::uint32_t> coefficient_of;
    std::vector<std::size_t> starts{0};
    struct Seed {
        std::uint32_t id;
        int dots, numerators;
    };
    std::vector<Seed> seeds;  // the seeds that occur in an equation, in seeding order
    std::size_t counts[3] = {0, 0, 0};
    std::size_t n_seeds = 0;

    std::size_t n_equations() const { return starts.size() - 1; }
};

constexpr std::size_t max_id = 2147483647;

// A report that tells no one (Builder::build).
struct NoReport {
    void operator()(const char*, std::size_t, std::size_t) const {}
};

class Builder {
public:
    explicit Builder(FamilyData& family) : family_(family) {
        if (family.n_lines > max_lines) throw OutOfRange("more lines than the generator holds");
        if (family.n_invariants > max_invariants) throw OutOfRange("more invariants than the generator holds");
    }

    // The system; tells report(phase, done, total) how far it is: seeds through the IBP relations,
    // seeds through the symmetries, and integrals mapped onto their representatives so far (a
    // total that grows as mapping meets new ones).
    template <class Report = NoReport>
    GeneratedSystem build(int dots, int numerators, const std::vector<Indices>& preferred,
                          const Report& report = {}) {
        if (dots < 0 || numerators < 0 || dots > 100 || numerators > 100)
            throw OutOfRange("seeds beyond what an index byte holds");
        std::vector<Indices> seeds;
        for (std::uint32_t sector : family_.seeded_sectors) sector_seeds(sector, dots, numerators, seeds);
        report("IBP relations", 0, seeds.size());
        for (std::size_t k = 0; k < seeds.size(); ++k) {
            for (const Template& t : family_.templates) {
                ibp_equation(t, seeds[k]);
                add(ibp);
            }
            report("IBP relations", k + 1, seeds.size());
        }
        report("symmetries", 0, seeds.size());
        for (std::size_t k = 0; k < seeds.size(); ++k) {
            std::uint32_t sector = sector_of(seeds[k], family_.n_lines);
            for (int t : family_.generators[sector]) {
                symmetry_equation(seeds[k], family_.transformations[t]);
                add(symmetry);
            }
            report("symmetries", k + 1, seeds.size());
        }
        // The queue grows as it is worked through: done reaches total at the end alone.
        for (std::size_t next = 0; next < queue_.size(); ++next) {
            report("mapped integrals", next, queue_.size());
            Indices integral = table_[queue_[next]];
            int t = family_.sector_map[sector_[queue_[next]]];
            if (t < 0) throw std::logic_error("a mapped-away sector without its map");
            symmetry_equation(integral, family_.transformations[t]);
            add(mapping);
        }
        report("mapped integrals", queue_.size(), queue_.size());
        return finish(seeds, preferred);
    }

private:
    // The seeds of a sector as laporta.sector_seeds orders them.
    void sector_seeds(std::uint32_t sector, int dots, int numerators, std::vector<Indices>& out) const {
        std::vector<int> inside, outside;
        for (int n = 0; n < family_.n_lines; ++n) (sector >> n & 1 ? inside : outside).push_back(n);
        Indices base;
        for (int n : inside) base[n] = 1;
        for (int extra = 0; extra <= dots; ++extra) {
            for_each_multiset(inside, extra, [&](const std::vector<int>& dotted) {
                Indices dotted_seed = base;
                for (int n : dotted) dotted_seed[n] = small(dotted_seed[n] + 1);
                for (int power = 0; power <= numerators; ++power) {
                    for_each_multiset(outside, power, [&](const std::vector<int>& lowered) {
                        Indices seed = dotted_seed;
                        for (int n : lowered) seed[n] = small(seed[n] - 1);
                        out.push_back(seed);
                    });
                }
            });
        }
    }

    // f(chosen) for every multiset of k elements of items, in the order of
    // itertools.combinations_with_replacement.
    template <class F>
    static void for_each_multiset(const std::vector<int>& items, int k, F&& f) {
        if (k == 0) {
            f(std::vector<int>{});
            return;
        }
        if (items.empty()) return;
        std::vector<std::size_t> at(k, 0);
        std::vector<int> chosen(k);
        while (true) {
            for (int i = 0; i < k; ++i) chosen[i] = items[at[i]];
            f(chosen);
            int i = k - 1;
            while (i >= 0 && at[i] == items.size() - 1) --i;
            if (i < 0) return;
            ++at[i];
            for (int j = i + 1; j < k; ++j) at[j] = at[i];
        }
    }

    void start_equation() {
        scratch_integrals_.clear();
        scratch_starts_.clear();
        scratch_terms_.clear();
    }

    void push_entry(const Indices& integral) {
        scratch_integrals_.push_back(integral);
        scratch_starts_.push_back(scratch_terms_.size());
    }

    void ibp_equation(const Template& relation, const Indices& seed) {
        start_equation();
        for (const TemplateTerm& term : relation) {
            if (family_.n_invariants == 0) {
                Int constant = 0;
                for (const auto& [m, c] : term.a_parts)
                    constant = narrow(static_cast<Wide>(constant) + static_cast<Wide>(c.terms.empty() ? 0 : c.terms[0].coefficient.num) * seed[m]);
                if (constant == 0 && term.d_part == 0) continue;  // the line this term differentiates is absent
                push_entry(seed + term.shift);
                if (term.d_part != 0) scratch_terms_.push_back({d_power_one, {term.d_part, 1}});
                if (constant != 0) scratch_terms_.push_back({0, {constant, 1}});
            } else {
                Poly constant;
                for (const auto& [m, c] : term.a_parts)
                    if (seed[m] != 0) constant = constant + Poly::constant({seed[m], 1}) * c;
                if (constant.is_zero() && term.d_part == 0) continue;
                push_entry(seed + term.shift);
                if (term.d_part != 0) scratch_terms_.push_back({d_power_one, {term.d_part, 1}});
                scratch_terms_.insert(scratch_terms_.end(), constant.terms.begin(), constant.terms.end());
            }
        }
    }

    // I(integral) - (its image under the transformation), constant in d. The image's integrals
    // are distinct, so only the integral itself can meet one of them.
    void symmetry_equation(const Indices& integral, Transformation& transformation) {
        start_equation();
        Indices base;
        const Expansion& image = transformation.map_integral(integral, base);
        mapped_.clear();
        Poly own = Poly::constant({1, 1});
        for (std::size_t k = 0; k < image.size(); ++k) {
            mapped_.push_back(base - image.exponents[k]);
            if (mapped_.back() == integral) own = own - image.coefficients[k];
        }
        if (!own.is_zero()) {
            push_entry(integral);
            scratch_terms_.insert(scratch_terms_.end(), own.terms.begin(), own.terms.end());
        }
        for (std::size_t k = 0; k < image.size(); ++k) {
            if (mapped_[k] == integral) continue;
            push_entry(mapped_[k]);
            for (const auto& t : image.coefficients[k].terms) scratch_terms_.push_back({t.monomial, -t.coefficient});
        }
    }

    // Keeps the scratch equation after dropping zero-sector integrals, denominators cleared and
    // content divided out; queues its integrals of mapped-away sectors.
    void add(Kind kind) {
        const std::size_t n_entries = scratch_integrals_.size();
        scratch_starts_.push_back(scratch_terms_.size());
        kept_.clear();
        Int denominator = 1;
        for (std::size_t e = 0; e < n_entries; ++e) {
            std::uint32_t sector = sector_of(scratch_integrals_[e], family_.n_lines);
            if (sector >= family_.zero.size()) throw std::logic_error("an integral outside the family's sectors");
            if (family_.zero[sector]) continue;
            kept_.push_back(e);
            for (std::size_t t = scratch_starts_[e]; t < scratch_starts_[e + 1]; ++t)
                if (scratch_terms_[t].coefficient.den != 1)
                    denominator = lcm_int(denominator, scratch_terms_[t].coefficient.den);
        }
        if (kept_.empty()) return;
        integer_terms_.clear();
        Int content = 0;
        for (std::size_t e : kept_) {
            for (std::size_t t = scratch_starts_[e]; t < scratch_starts_[e + 1]; ++t) {
                const Rational& c = scratch_terms_[t].coefficient;
                Int value = denominator == 1 ? c.num : narrow(static_cast<Wide>(c.num) * (denominator / c.den));
                integer_terms_.push_back({scratch_terms_[t].monomial, value});
                content = gcd_int(content, value);
            }
        }
        if (content > 1)
            for (auto& t : integer_terms_) t.coefficient /= content;
        std::size_t at = 0;
        for (std::size_t e : kept_) {
            std::size_t count = scratch_starts_[e + 1] - scratch_starts_[e];
            std::uint32_t coefficient = system_.coefficients.intern({integer_terms_.data() + at, count});
            at += count;
            std::uint32_t number = number_of(scratch_integrals_[e]);
            system_.ids.push_back(number);
            system_.coefficient_of.push_back(coefficient);
        }
        system_.starts.push_back(system_.ids.size());
        ++system_.counts[kind];
    }

    // The integral's number in order of first appearance; queues it to be mapped if its
    // sector is a mapped-away one.
    std::uint32_t number_of(const Indices& integral) {
        std::size_t before = table_.size();
        std::uint32_t number = table_.insert(integral);
        if (table_.size() != before) {
            std::uint32_t sector = sector_of(integral, family_.n_lines);
            sector_.push_back(sector);
            if (family_.representative[sector] != static_cast<std::int64_t>(sector)) queue_.push_back(number);
        }
        return number;
    }

    GeneratedSystem finish(const std::vector<Indices>& seeds, const std::vector<Indices>& preferred) {
        const std::size_t n = table_.size();
        if (n > max_id) throw std::overflow_error("more integrals than signed 32-bit ids");
        struct Complexity {
            bool not_preferred;
            int lines;
            bool mapped_away;
            int dots, numerator;
            std::uint32_t sector;
        };
        std::vector<Complexity> keys(n);
        for (std::size_t k = 0; k < n; ++k) {
            const Indices& x = table_[k];
            Complexity& c = keys[k];
            c.not_preferred = true;
            c.sector = sector_[k];
            c.lines = std::popcount(c.sector);
            c.mapped_away = family_.representative[c.sector] != static_cast<std::int64_t>(c.sector);
            c.dots = c.numerator = 0;
            for (int line = 0; line < family_.n_lines; ++line) {
                if (x[line] > 0) c.dots += x[line];
                else c.numerator -= x[line];
            }
        }
        for (const Indices& x : preferred) {
            std::int64_t k = table_.find(x);
            if (k >= 0) keys[k].not_preferred = false;
        }
        std::vector<std::uint32_t> order(n);
        for (std::size_t k = 0; k < n; ++k) order[k] = static_cast<std::uint32_t>(k);
        // laporta.py sorts the tuples (not preferred, lines, mapped away, dots, numerator,
        // sector, indices) in reverse: the most complex first.
        std::sort(order.begin(), order.end(), [&](std::uint32_t p, std::uint32_t q) {
            const Complexity &a = keys[p], &b = keys[q];
            if (a.not_preferred != b.not_preferred) return a.not_preferred;
            if (a.lines != b.lines) return a.lines > b.lines;
            if (a.mapped_away != b.mapped_away) return a.mapped_away;
            if (a.dots != b.dots) return a.dots > b.dots;
            if (a.numerator != b.numerator) return a.numerator > b.numerator;
            if (a.sector != b.sector) return a.sector > b.sector;
            return std::lexicographical_compare(table_[q].a.begin(), table_[q].a.end(),
                                                table_[p].a.begin(), table_[p].a.end());
        });
        std::vector<std::uint32_t> id_of(n);
        system_.integrals.resize(n);
        for (std::size_t position = 0; position < n; ++position) {
            id_of[order[position]] = static_cast<std::uint32_t>(position + 1);
            system_.integrals[position] = table_[order[position]];
        }
        for (auto& id : system_.ids) id = id_of[id];
        for (const Indices& seed : seeds) {
            std::int64_t k = table_.find(seed);
            if (k < 0) continue;
            int dots = 0, lines = 0, numerators = 0;
            for (int line = 0; line < family_.n_lines; ++line) {
                if (seed[line] > 0) dots += seed[line], ++lines;
                else numerators -= seed[line];
            }
            system_.seeds.push_back({id_of[k], dots - lines, numerators});
        }
        system_.n_seeds = seeds.size();
        system_.n_lines = family_.n_lines;
        system_.n_invariants = family_.n_invariants;
        return std::move(system_);
    }

    FamilyData& family_;
    GeneratedSystem system_;
    IntegralTable table_;
    std::vector<std::uint32_t> sector_;  // by integral number
    std::vector<std::uint32_t> queue_;   // integrals of mapped-away sectors, in order met

    std::vector<Indices> mapped_;
    std::vector<Indices> scratch_integrals_;
    std::vector<std::size_t> scratch_starts_;
    std::vector<Term<Rational>> scratch_terms_;
    std::vector<std::size_t> kept_;
    std::vector<Term<Int>> integer_terms_;
};

} // namespace veldra::gen
