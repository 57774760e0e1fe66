// The coefficient contract: a kind with its arithmetic alone compiles, and the core, taking none
// of the shortcuts for it, gives exactly the rows that FieldElem and FlintPoly give with theirs.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "core/convert.hpp"
#include "field_fixtures.hpp"
#include "literal_forward.hpp"
#include "poly_fixtures.hpp"

namespace veldra::testing {
namespace {

// FieldElem and FlintPoly with only the operations the contract requires. They are no templates
// over the full kind, which would make its namespace theirs for argument-dependent lookup.
struct BareField {
    ff::FieldElem value;
};

struct BarePoly {
    sym::FlintPoly value;
};

bool is_zero(const BareField& a) { return ff::is_zero(a.value); }
BareField operator*(const BareField& a, const BareField& b) { return {a.value * b.value}; }
BareField operator-(const BareField& a, const BareField& b) { return {a.value - b.value}; }
BareField operator-(const BareField& a) { return {-a.value}; }

bool is_zero(const BarePoly& a) { return sym::is_zero(a.value); }
BarePoly operator*(const BarePoly& a, const BarePoly& b) { return {a.value * b.value}; }
BarePoly operator-(const BarePoly& a, const BarePoly& b) { return {a.value - b.value}; }
BarePoly operator-(const BarePoly& a) { return {-a.value}; }

// Normalises as the full kind does, on the unwrapped coefficients.
template <class Row>
void normalize_unwrapped(Row& row) {
    using Full = decltype(row.begin()->second.value);
    FlatRow<Full> full;
    for (auto& [id, coefficient] : row) full.push_back({id, std::move(coefficient.value)});
    normalize_row(full);
    auto entry = full.begin();
    for (auto& [id, coefficient] : row) coefficient.value = std::move((entry++)->second);
}

void normalize_row(Equation<BareField>& row) { normalize_unwrapped(row); }
void normalize_row(FlatRow<BareField>& row) { normalize_unwrapped(row); }
void normalize_row(Equation<BarePoly>& row) { normalize_unwrapped(row); }
void normalize_row(FlatRow<BarePoly>& row) { normalize_unwrapped(row); }

static_assert(Coefficient<BareField> && Coefficient<BarePoly>);

BareField bare(const ff::FieldElem& a) { return {a}; }
BarePoly bare(const sym::FlintPoly& a) { return {a}; }

// The same containers with bare coefficients, and back.
template <class T>
auto to_bare(const T& items) {
    return convert_coefficients(items, [](const auto& c) { return std::optional(bare(c)); });
}

template <class T>
auto to_full(const T& items) {
    return convert_coefficients(items, [](const auto& c) { return std::optional(c.value); });
}

// Rounds scale with VELDRA_TEST_MULTIPLIER, as in the Python tests.
int rounds(int base) {
    const char* text = std::getenv("VELDRA_TEST_MULTIPLIER");
    const double factor = text ? std::atof(text) : 1.0;
    return std::max(1, static_cast<int>(base * factor));
}

ff::FieldElem field_value(std::mt19937_64& rng) {
    return ff::from_int(std::uniform_int_distribution<std::int32_t>(-3, 3)(rng));
}

sym::FlintPoly poly_value(std::mt19937_64& rng) {
    std::vector<std::int64_t> coeffs(std::uniform_int_distribution<std::size_t>(1, 3)(rng));
    for (auto& c : coeffs) c = std::uniform_int_distribution<std::int64_t>(-3, 3)(rng);
    return sym::FlintPoly(coeffs);
}

template <class Full>
Full random_value(std::mt19937_64& rng) {
    if constexpr (std::same_as<Full, ff::FieldElem>)
        return field_value(rng);
    else
        return poly_value(rng);
}

// Whether divide_common_factor divides out a factor of c0 and ci.
template <class C>
bool divides(const C& c0, C ci) {
    C reduced_c0;
    return divide_common_factor(c0, ci, reduced_c0);
}

TEST(CoefficientContract, DispatchersTakeTheKindsShortcutsAndDefaultsOtherwise) {
    using sym::FlintPoly;
    struct Case { bool full, bare; };
    const Case cases[] = {
        {is_one(ff::FieldElem{1}), is_one(BareField{{1}})},
        {is_one(FlintPoly(1)), is_one(BarePoly{FlintPoly(1)})},
        {is_minus_one(FlintPoly(-1)), is_minus_one(BarePoly{FlintPoly(-1)})},
        {divides(ff::FieldElem{3}, ff::FieldElem{6}), divides(BareField{{3}}, BareField{{6}})},
        {divides(FlintPoly({0, 2}), FlintPoly({0, 4})),
         divides(BarePoly{FlintPoly({0, 2})}, BarePoly{FlintPoly({0, 4})})},
        {can_defer_normalize(ff::testing::eq({{1, 2}, {2, 1}})),
         can_defer_normalize(to_bare(ff::testing::eq({{1, 2}, {2, 1}})))},
        {can_defer_normalize(sym::testing::eq({{1, {2}}, {2, {1}}})),
         can_defer_normalize(to_bare(sym::testing::eq({{1, {2}}, {2, {1}}})))},
        {can_reduce_by_normalized(FlatRow<ff::FieldElem>{{1, {2}}}),
         can_reduce_by_normalized(FlatRow<BareField>{{1, {{2}}}})},
    };
    for (std::size_t k = 0; k < std::size(cases); ++k) {
        EXPECT_TRUE(cases[k].full) << "case " << k;
        EXPECT_FALSE(cases[k].bare) << "case " << k;
    }
}

// The in-place defaults give the values of the full kinds' own forms.
template <class Full>
void expect_defaults_give_the_full_values(std::mt19937_64& rng, unsigned seed) {
    for (int round = rounds(200); round > 0; --round) {
        const Full x = random_value<Full>(rng), b = random_value<Full>(rng), c = random_value<Full>(rng);
        Full full = x, work;
        auto bare_x = bare(x), bare_work = bare(work);
        negate(full);
        negate(bare_x);
        ASSERT_EQ(bare_x.value, full) << "negate, seed " << seed;
        multiply_by(full, b);
        multiply_by(bare_x, bare(b));
        ASSERT_EQ(bare_x.value, full) << "multiply_by, seed " << seed;
        subtract_product(full, b, c, work);
        subtract_product(bare_x, bare(b), bare(c), bare_work);
        ASSERT_EQ(bare_x.value, full) << "subtract_product, seed " << seed;
        ASSERT_EQ(negated_product(bare(b), bare(c)).value, negated_product(b, c))
            << "negated_product, seed " << seed;
    }
}

TEST(CoefficientContract, DefaultsGiveTheValuesOfTheKindsOwnForms) {
    const unsigned seed = std::random_device{}();
    std::mt19937_64 rng(seed);
    expect_defaults_give_the_full_values<ff::FieldElem>(rng, seed);
    expect_defaults_give_the_full_values<sym::FlintPoly>(rng, seed);
}

// What a pass gave: its result, or the text of what it threw, and what it printed.
template <class Result>
struct Outcome {
    std::optional<Result> result;
    std::string thrown;
    std::string printed;

    bool operator==(const Outcome&) const = default;
};

// Runs the pass with the standard output captured; finish turns its result into full coefficients.
template <class Pass, class Finish>
auto run(const Pass& pass, const Finish& finish) {
    Outcome<decltype(finish(pass()))> outcome;
    ::testing::internal::CaptureStdout();
    try {
        outcome.result = finish(pass());
    } catch (const std::exception& error) {
        outcome.thrown = error.what();
    }
    outcome.printed = ::testing::internal::GetCapturedStdout();
    return outcome;
}

// Whether a pass gives the same over the full kind and over its bare form.
template <class FullPass, class BarePass>
bool same_outcome(const FullPass& full_pass, const BarePass& bare_pass) {
    return run(full_pass, [](auto&& result) { return result; }) ==
           run(bare_pass, [](auto&& result) { return to_full(result); });
}

// All five functions, quiet and with progress lines, on the system; fails naming the first that
// differs. The back pass also runs on rows that are no echelon form, given by literal_rows.
template <class Full>
::testing::AssertionResult five_functions_agree(const EquationSystem<Full>& system,
                                                const RowList<Full>& literal_rows) {
    const auto bare_system = to_bare(system);
    const BlockList<Full> blocks = ibps_to_blocks(system);
    const auto bare_blocks = to_bare(blocks);
    if (!same_outcome([&] { return blocks; }, [&] { return ibps_to_blocks(bare_system); }))
        return ::testing::AssertionFailure() << "ibps_to_blocks";
    for (const auto& [key, equations] : blocks) {
        if (!same_outcome([&] { return replace_sint(key, equations); },
                          [&] { return replace_sint(key, to_bare(equations)); }))
            return ::testing::AssertionFailure() << "replace_sint of block " << key;
    }
    const RowList<Full> forward = gauss_fwd_elim(blocks, false);
    for (const bool verbose : {false, true}) {
        if (!same_outcome([&] { return gauss_fwd_elim(blocks, verbose); },
                          [&] { return gauss_fwd_elim(bare_blocks, verbose); }))
            return ::testing::AssertionFailure() << "gauss_fwd_elim, verbose " << verbose;
        for (const RowList<Full>* rows : {&forward, &literal_rows}) {
            if (!same_outcome([&] { return gauss_bwd_elim(*rows, verbose); },
                              [&] { return gauss_bwd_elim(to_bare(*rows), verbose); }))
                return ::testing::AssertionFailure() << "gauss_bwd_elim, verbose " << verbose;
        }
        if (!same_outcome([&] { return solve_ibps(system, verbose); },
                          [&] { return solve_ibps(bare_system, verbose); }))
            return ::testing::AssertionFailure() << "solve_ibps, verbose " << verbose;
    }
    return ::testing::AssertionSuccess();
}

// The equations as rows, each under one of its ids or one it lacks, in the order given.
template <class Full>
RowList<Full> rows_as_given(std::mt19937_64& rng, const EquationSystem<Full>& system) {
    RowList<Full> rows;
    for (const auto& equation : system) {
        if (equation.empty()) continue;
        auto entry = equation.begin();
        std::advance(entry, std::uniform_int_distribution<std::size_t>(0, equation.size() - 1)(rng));
        rows.emplace_back(rng() % 8 == 0 ? entry->first + 1 : entry->first, equation);
    }
    return rows;
}

template <class Full>
void expect_bare_kind_gives_the_full_rows(const std::vector<EquationSystem<Full>>& fixtures) {
    const unsigned seed = std::random_device{}();
    std::mt19937_64 rng(seed);
    for (const auto& system : fixtures) EXPECT_TRUE(five_functions_agree(system, rows_as_given(rng, system)));
    const Shape shapes[] = {{}, {40, 3, 12}, {20, 5, 30}};
    for (const auto& shape : shapes) {
        for (int round = rounds(150); round > 0; --round) {
            const auto system = random_system<Full>(rng, random_value<Full>, shape);
            ASSERT_TRUE(five_functions_agree(system, rows_as_given(rng, system)))
                << "seed " << seed << ", shape " << shape.most_equations << "/" << shape.most_entries << "/"
                << shape.ids;
        }
    }
    const Cascade cascades[] = {{30, 0, 1}, {24, 4, 2}};
    for (const auto& shape : cascades) {
        const auto system = cascade_system<Full>(rng, random_value<Full>, shape);
        ASSERT_TRUE(five_functions_agree(system, rows_as_given(rng, system)))
            << "seed " << seed << ", cascade";
    }
}

TEST(CoefficientContract, BareFieldGivesTheRowsOfFieldElem) {
    using ff::testing::eq;
    expect_bare_kind_gives_the_full_rows<ff::FieldElem>({
        {eq({{1, 1}, {2, 1}, {4, 1}}), eq({{1, 1}, {3, 1}, {4, 2}}), eq({{2, 1}, {3, 1}, {4, 3}})},
        // A pivot whose coefficient of its key is zero, and multipliers -1 and 1.
        {eq({{1, 0}, {2, 3}}), eq({{1, 2}, {3, 1}}), eq({{1, 5}, {2, 1}, {3, 4}})},
        {eq({{1, -1}, {2, 1}}), eq({{1, 1}, {2, 1}, {3, 1}}), eq({{2, -1}, {3, 2}}), eq({{2, 1}, {4, 5}})},
    });
}

TEST(CoefficientContract, BarePolyGivesTheRowsOfFlintPoly) {
    using sym::testing::eq;
    expect_bare_kind_gives_the_full_rows<sym::FlintPoly>({
        {eq({{1, {0, 1}}, {2, {1, 1}}}), eq({{1, {1}}, {2, {-1}}, {3, {1}}})},
        // The common factor x^2 - 1 of the multipliers, and a zero coefficient of the key.
        {eq({{1, {1, 1}}, {2, {0, 1}}}), eq({{1, {-1, 0, 1}}, {3, {-1, 0, 1}}}), eq({{1, {}}, {3, {2}}})},
        {eq({{1, {-1}}, {2, {2, 2}}}), eq({{1, {1}}, {2, {0, 3}}, {4, {6}}}),
         eq({{2, {4}}, {4, {-2, 0, 2}}})},
    });
}

} // namespace
} // namespace veldra::testing
