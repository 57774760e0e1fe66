// MultiPoly on exact tables, against its values at random points modulo a prime, and the
// elimination core over it against the core over FlintPoly.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <ostream>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "random_rounds.hpp"
#include "split_fixtures.hpp"

#include "core/elimination.hpp"
#include "poly_fixtures.hpp"
#include "symbolic/multi_poly.hpp"

namespace veldra::multi {

// GoogleTest finds this by argument-dependent lookup, which does not look into the unnamed
// namespace. It therefore has to stay out here beside MultiPoly for failed comparisons to print
// the polynomial's text.
inline void PrintTo(const MultiPoly& a, std::ostream* out) { *out << to_string(a); }

namespace {

using Exponents = std::vector<ulong>;
using Terms = std::vector<std::pair<Exponents, slong>>;
using Eq = Equation<MultiPoly>;

// The order of the names fixes the meaning of every exponent vector over this context: {2, 1, 0}
// is d^2*s. Reordering them would change the polynomials in the tables below as well as their
// printed form.
const Context dst = make_context({"d", "s", "t"});
const Context x_only = make_context({"x"});

// The sum of the terms c * d^e0 s^e1 t^e2 (in the variables of context).
MultiPoly poly(const Terms& terms, const Context& context = dst) {
    // FLINT reads one exponent per variable through the bare pointer, so each vector needs at
    // least as many entries as the context has variables. Pushing only appends; the polynomial is
    // not usable until sort_terms has ordered the terms and merged equal exponents, as with 2*s
    // and 5*s, which become 7*s.
    MultiPoly a(context);
    for (const auto& [exponents, c] : terms) fmpz_mpoly_push_term_si_ui(a.get(), c, exponents.data(), a.ctx());
    sort_terms(a);
    return a;
}

// An id with an empty term list stays in the equation as an explicit zero, which the rows for
// normalize_row rely on. A repeated id keeps its first polynomial, because emplace does not
// overwrite.
Eq eq(std::initializer_list<std::pair<IntegralId, Terms>> entries) {
    Eq equation;
    for (const auto& [id, terms] : entries) equation.emplace(id, poly(terms));
    return equation;
}

using veldra::testing::rounds;
using veldra::testing::test_seed;

// The result can be zero: the count may be 0, a drawn coefficient may be 0, and terms with equal
// exponents may cancel. Callers that divide by it or need a nonzero entry test for that
// themselves.
MultiPoly random_poly(std::mt19937_64& rng, const Context& context = dst, int max_terms = 5) {
    Terms terms;
    const int count = std::uniform_int_distribution<int>(0, max_terms)(rng);
    std::uniform_int_distribution<ulong> exponent(0, 3);
    std::uniform_int_distribution<slong> coefficient(-9, 9);
    for (int i = 0; i < count; ++i) {
        Exponents e;
        for (std::size_t v = 0; v < context->size(); ++v) e.push_back(exponent(rng));
        terms.push_back({e, coefficient(rng)});
    }
    return poly(terms, context);
}

// Small enough that the product of two residues, below about 10^12, fits in a ulong, so the
// expected values can be computed in plain machine arithmetic.
constexpr ulong prime = 1000003;

ulong value_at(const MultiPoly& a, const std::vector<mp_limb_t>& point) { return evaluate_mod(a, point, prime); }

TEST(MultiPoly, ConstructionGivesTextAndTerms) {
    struct Case { MultiPoly value; std::string text; std::vector<Term> terms; };
    // Terms are expected in lexicographic order with d before s before t, whatever order they were
    // pushed in. That is why s precedes t^2 although its degree is lower. Cancelled terms and
    // terms with coefficient 0 must be gone.
    const Case cases[] = {
        {MultiPoly(), "0", {}},
        {MultiPoly(dst), "0", {}},
        {constant(dst, -5), "-5", {{{0, 0, 0}, -5}}},
        {poly({{{0, 0, 1}, -1}, {{2, 1, 0}, 2}, {{0, 0, 0}, 1}}), "2*d^2*s - t + 1",
         {{{2, 1, 0}, 2}, {{0, 0, 1}, -1}, {{0, 0, 0}, 1}}},
        {poly({{{1, 0, 0}, 3}, {{1, 0, 0}, -3}}), "0", {}},
        {poly({{{0, 1, 0}, 1}, {{0, 0, 2}, 1}, {{1, 0, 0}, 0}}), "s + t^2", {{{0, 1, 0}, 1}, {{0, 0, 2}, 1}}},
        {poly({{{0, 1, 0}, 2}, {{0, 1, 0}, 5}}), "7*s", {{{0, 1, 0}, 7}}},
        {poly({{{3}, 1}, {{0}, -1}}, x_only), "x^3 - 1", {{{3}, 1}, {{0}, -1}}},
    };
    for (const auto& c : cases) {
        const std::string text = to_string(c.value);
        // FLINT's spacing is its own; compare without it.
        std::string compact;
        for (char ch : text)
            if (ch != ' ') compact += ch;
        std::string expected;
        for (char ch : c.text)
            if (ch != ' ') expected += ch;
        EXPECT_EQ(compact, expected);
        const auto terms = get_terms(c.value);
        // Stops the test on a mismatch, since the loop below indexes both lists by the same i.
        ASSERT_EQ(terms.size(), c.terms.size()) << text;
        for (std::size_t i = 0; i < terms.size(); ++i) {
            EXPECT_EQ(terms[i].exponents, c.terms[i].exponents) << text;
            EXPECT_EQ(terms[i].coefficient, c.terms[i].coefficient) << text;
        }
    }
}

TEST(MultiPoly, CoefficientsBeyond64BitsComeAsBase16Text) {
    // (2^63 - 1)^2 = 2^126 - 2^64 + 1. In base 16, 2^126 - 2^64 is 3fffffffffffffff followed by
    // sixteen zeros, and the added 1 gives the last digit.
    const MultiPoly big = constant(dst, WORD_MAX) * constant(dst, WORD_MAX);
    EXPECT_EQ(to_string(big), "85070591730234615847396907784232501249");
    EXPECT_EQ(get_terms(big).front().coefficient, CoeffValue(std::string("3fffffffffffffff0000000000000001")));
}

TEST(MultiPoly, CopiesAreIndependent) {
    const MultiPoly source = poly({{{1, 0, 0}, 1}, {{0, 0, 0}, 1}});
    MultiPoly copy(source);
    // Writes through the raw FLINT handle, so if the copy shared its terms with the source, the
    // source would change too and the next comparison would fail.
    fmpz_mpoly_set_si(copy.get(), 7, copy.ctx());
    EXPECT_EQ(source, poly({{{1, 0, 0}, 1}, {{0, 0, 0}, 1}}));

    MultiPoly assigned;
    assigned = source;
    EXPECT_EQ(assigned, source);
    fmpz_mpoly_set_si(assigned.get(), 9, assigned.ctx());
    EXPECT_EQ(source, poly({{{1, 0, 0}, 1}, {{0, 0, 0}, 1}}));
    EXPECT_EQ(assigned, constant(dst, 9));

    // The target starts out in the variable x alone, so the assignment has to replace its context
    // as well as its terms.
    MultiPoly other_variables = constant(x_only, 4);
    other_variables = source;
    EXPECT_EQ(other_variables, source);
}

TEST(MultiPoly, SelfAssignmentKeepsTheValue) {
    MultiPoly value = poly({{{0, 2, 0}, 4}});
    const MultiPoly& same = value;
    value = same;
    EXPECT_EQ(value, poly({{{0, 2, 0}, 4}}));
    // A move normally leaves its source as the zero; here source and target are one object, and an
    // assignment that emptied the source without noticing would lose 4*s^2.
    value = std::move(value);
    EXPECT_EQ(value, poly({{{0, 2, 0}, 4}}));
}

TEST(MultiPoly, MovesLeaveTheZero) {
    MultiPoly source = poly({{{0, 1, 0}, 2}});
    MultiPoly constructed(std::move(source));
    EXPECT_EQ(constructed, poly({{{0, 1, 0}, 2}}));
    EXPECT_TRUE(is_zero(source));
    // The moved-from object has no context left, the same state as a default-constructed
    // MultiPoly. For the move assignment further down only the zero value is checked.
    EXPECT_FALSE(source.context());

    MultiPoly assigned = constant(dst, 5);
    assigned = std::move(constructed);
    EXPECT_EQ(assigned, poly({{{0, 1, 0}, 2}}));
    EXPECT_TRUE(is_zero(constructed));
}

// The default-constructed zero has no variables; every operation takes it as the zero.
TEST(MultiPoly, ZeroWithoutVariables) {
    const MultiPoly none, a = poly({{{1, 1, 0}, 3}, {{0, 0, 0}, -2}});
    struct Case { MultiPoly got, expected; };
    // The gcd takes a positive leading coefficient even when its only nonzero argument has a
    // negative one: -a is -3*d*s + 2, and gcd(none, -a) is a.
    const Case cases[] = {
        {none * a, MultiPoly(dst)}, {a * none, MultiPoly(dst)}, {none * none, MultiPoly()},
        {a - none, a}, {none - a, -a}, {none - none, MultiPoly()}, {-none, MultiPoly()},
        {none + a, a}, {a + none, a}, {negated_product(none, a), MultiPoly(dst)},
        {gcd(a, none), a}, {gcd(none, -a), a}, {gcd(none, none), MultiPoly()},
    };
    for (const auto& c : cases) {
        // Zeros are compared by is_zero alone, because == also looks at the variables: a zero over
        // d, s, t and one over x are unequal. Only nonzero results are compared as polynomials.
        EXPECT_EQ(is_zero(c.got), is_zero(c.expected));
        if (!is_zero(c.expected)) {
            EXPECT_EQ(c.got, c.expected);
        }
    }
    EXPECT_TRUE(is_zero(none));
    EXPECT_FALSE(is_one(none));
    EXPECT_FALSE(is_minus_one(none));
    EXPECT_EQ(to_string(none), "0");
    EXPECT_TRUE(get_terms(none).empty());

    // Both y and the scratch polynomial work start without variables, so subtract_product has to
    // take them from its operands. The second call computes 0 - a*2, hence the expected a * -2.
    MultiPoly x = a, y, work;
    subtract_product(x, none, a, work);
    EXPECT_EQ(x, a);
    subtract_product(y, a, constant(dst, 2), work);
    EXPECT_EQ(y, a * constant(dst, -2));
    multiply_by(x, none);
    EXPECT_TRUE(is_zero(x));
    MultiPoly z;
    multiply_by(z, a);
    negate(z);
    EXPECT_TRUE(is_zero(z));
}

// Evaluation at a point modulo a prime respects sums and products, so each operator is checked
// against plain arithmetic on the values of its operands. The in-place functions are then compared
// exactly with expressions built from those operators.
TEST(MultiPoly, ArithmeticAgreesWithValuesAtRandomPoints) {
    const std::uint64_t seed = test_seed();
    SCOPED_TRACE("rerun with VELDRA_TEST_SEED=" + std::to_string(seed));
    std::mt19937_64 rng(seed);
    std::uniform_int_distribution<mp_limb_t> coordinate(0, prime - 1);
    for (int round = 0; round < rounds(200); ++round) {
        const MultiPoly a = random_poly(rng), b = random_poly(rng), c = random_poly(rng);
        const std::vector<mp_limb_t> point = {coordinate(rng), coordinate(rng), coordinate(rng)};
        const ulong va = value_at(a, point), vb = value_at(b, point);
        EXPECT_EQ(value_at(a * b, point), va * vb % prime);
        // The prime is added before subtracting because the residues are unsigned: with va = 1 and
        // vb = 3 this gives 1000001, where va - vb would wrap around.
        EXPECT_EQ(value_at(a - b, point), (va + prime - vb) % prime);
        EXPECT_EQ(value_at(-a, point), (prime - va) % prime);
        EXPECT_EQ(value_at(negated_product(a, b), point), (prime - va * vb % prime) % prime);
        MultiPoly x = a, work;
        // From here x carries its value from step to step: a*b, then a*b - b*c, then the negative
        // of that. Each expectation depends on the steps before it, so their order matters.
        multiply_by(x, b);
        EXPECT_EQ(x, a * b);
        subtract_product(x, b, c, work);
        EXPECT_EQ(x, a * b - b * c);
        negate(x);
        EXPECT_EQ(x, b * c - a * b);
        const MultiPoly product = a * b;
        if (!is_zero(b)) {
            const auto quotient = divide_exactly(product, b);
            ASSERT_TRUE(quotient);
            EXPECT_EQ(*quotient, a);
        }
        // gcd(a*c, b*c) is c times a unit-free multiple: a multiple of c that divides both.
        const MultiPoly g = gcd(a * c, b * c);
        // The gcd can be zero even when c is not, namely when a and b are both zero. Either zero
        // would end up as a divisor below.
        if (!is_zero(c) && !is_zero(g)) {
            EXPECT_TRUE(divide_exactly(g, c));
            EXPECT_TRUE(divide_exactly(a * c, g));
            EXPECT_TRUE(divide_exactly(b * c, g));
            EXPECT_GT(fmpz_sgn(g.get()->coeffs), 0);
        }
    }
}

TEST(MultiPoly, EvaluationExactAndModular) {
    const MultiPoly a = poly({{{2, 1, 0}, 2}, {{0, 0, 1}, -1}, {{0, 0, 0}, 1}});
    struct Case { slong d, s, t, value; };
    // Traced for the third case: 2*9*5 - 7 + 1 = 84. The last one is negative, 2*100*(-1) - 0 + 1
    // = -199, which exercises the reduction to a non-negative residue.
    const Case cases[] = {{0, 0, 0, 1}, {1, 2, 3, 2}, {-3, 5, 7, 84}, {10, -1, 0, -199}};
    for (const auto& c : cases) {
        Integers point(3), value(1), modulus(1);
        fmpz_set_si(point[0], c.d);
        fmpz_set_si(point[1], c.s);
        fmpz_set_si(point[2], c.t);
        ASSERT_TRUE(evaluate(value[0], a, point));
        EXPECT_EQ(fmpz_get_si(value[0]), c.value);
        for (slong m : {1, 2, 7, 1000003}) {
            fmpz_set_si(modulus[0], m);
            evaluate_mod(value[0], a, point, modulus[0]);
            // The remainder in C++ takes the sign of the dividend, so m is added and the remainder
            // taken again: -199 % 7 is -3, and the expected residue is 4. With m = 1 every value
            // must reduce to 0.
            EXPECT_EQ(fmpz_get_si(value[0]), ((c.value % m) + m) % m) << m;
        }
    }
}

TEST(MultiPoly, DivisionThatIsNotExactGivesNothing) {
    const MultiPoly a = poly({{{1, 0, 0}, 1}, {{0, 0, 0}, 1}}), b = poly({{{0, 1, 0}, 1}});
    // Two ways to fail: d + 1 has no factor s, and its coefficients are not divisible by 2 over
    // the integers, although the quotient would exist over the rationals.
    EXPECT_FALSE(divide_exactly(a, b));
    EXPECT_FALSE(divide_exactly(a, constant(dst, 2)));
    EXPECT_EQ(*divide_exactly(a * b, b), a);
}

// Exponents past max_gcd_exponent are refused before FLINT is called: near 2^63 its gcd
// overruns its arrays, and from about 2^27 it builds arrays of gigabytes.
TEST(MultiPoly, GcdAndDivisionRefuseExponentsPastTheBound) {
    const ulong bound = max_gcd_exponent;
    struct Case { ulong exponent; bool refused; };
    const Case cases[] = {{bound, false}, {bound + 1, true}, {ulong{1} << 27, true},
                          {(ulong{1} << 63) - 1, true}, {ulong{1} << 63, true}};
    const Context xs = make_context({"x", "s"});
    for (const Context& context : {x_only, xs}) {
        // Despite its name this is the exponent vector of the constant term, all zeros, which
        // stands for the monomial 1. With it, small is x^2 + 1 and big is x^e + 1 for the case's
        // exponent e.
        const Exponents one(context->size(), 0);
        Exponents two = one;
        two[0] = 2;
        const MultiPoly small = poly({{two, 1}, {one, 1}}, context);
        for (const Case& c : cases) {
            Exponents high = one;
            high[0] = c.exponent;
            const MultiPoly big = poly({{high, 1}, {one, 1}}, context);
            if (c.refused) {
                EXPECT_THROW(gcd(big, small), std::overflow_error) << c.exponent;
                EXPECT_THROW(gcd(small, big), std::overflow_error) << c.exponent;
                EXPECT_THROW(divide_exactly(big, small), std::overflow_error) << c.exponent;
                // Both entries are multiples of small with several terms each, so the row has a
                // real content to find and normalize_row meets the large exponent in the search
                // for it.
                Eq row;
                row.emplace(1, big * small);
                row.emplace(2, small * small);
                EXPECT_THROW(normalize_row(row), std::overflow_error) << c.exponent;
            } else {
                // This expectation depends on the bound itself: x^2 + 1 divides x^e + 1 exactly
                // when e leaves remainder 2 on division by 4, as in x^6 + 1 = (x^2 + 1)(x^4 - x^2
                // + 1). A bound of that form would break both checks here.
                EXPECT_EQ(gcd(big, small), constant(context, 1)) << c.exponent;
                EXPECT_FALSE(divide_exactly(big, small)) << c.exponent;
            }
            // By a single term every exponent is taken: the quotient has as many terms.
            EXPECT_FALSE(divide_exactly(big, poly({{two, 1}}, context))) << c.exponent;
            // Runs for the refused exponents too: dividing 6*x^e + 6 by the constant 3 must give
            // 2*x^e + 2 whatever e is.
            EXPECT_EQ(*divide_exactly(big * constant(context, 6), constant(context, 3)), big * constant(context, 2));
        }
    }
    // Exponents above 2^63 need several words in FLINT's layout.
    MultiPoly huge(x_only);
    Integers exponent(1), coefficient(1);
    fmpz_set_ui(exponent[0], ulong{1} << 63);
    // 2^63 shifted by 40 bits is 2^103, which no ulong holds, so the term goes in through
    // push_term with one fmpz exponent per variable.
    fmpz_mul_2exp(exponent[0], exponent[0], 40);
    fmpz_one(coefficient[0]);
    fmpz* exponents[] = {exponent[0]};
    push_term(huge, coefficient[0], exponents);
    sort_terms(huge);
    EXPECT_THROW(gcd(huge, poly({{{2}, 1}}, x_only)), std::overflow_error);
}

TEST(MultiPoly, EqualValuesHashAlike) {
    // A context from a second make_context call with the same names. Equality and hashes must
    // follow the variables and terms, not which call the context came from.
    const Context other = make_context({"d", "s", "t"});
    const MultiPoly a = poly({{{1, 0, 2}, 5}, {{0, 0, 0}, -1}});
    const MultiPoly same = poly({{{1, 0, 2}, 5}, {{0, 0, 0}, -1}}, other);
    EXPECT_EQ(a, same);
    EXPECT_EQ(hash_value(a), hash_value(same));
    EXPECT_EQ(hash_value(a * a), hash_value(same * same));
    EXPECT_FALSE(a == poly({{{1, 0, 2}, 5}}));
    EXPECT_FALSE(MultiPoly(dst) == MultiPoly(x_only));
}

TEST(MultiPoly, NormalizeRowDividesByTheGcdOfAllCoefficients) {
    const Terms d_minus_s = {{{1, 0, 0}, 1}, {{0, 1, 0}, -1}};
    struct Case { Eq row, normalised; };
    // A row with a single entry becomes 1 even if that entry is zero, whereas a row of two zeros
    // stays as it is. Zeros beside nonzero entries do not affect the content: 0 and t have content
    // t and become 0 and 1.
    const Case cases[] = {
        // (d^2 - s^2) and (d + s)*t: content d + s.
        {eq({{1, {{{2, 0, 0}, 1}, {{0, 2, 0}, -1}}}, {2, {{{1, 0, 1}, 1}, {{0, 1, 1}, 1}}}}),
         eq({{1, d_minus_s}, {2, {{{0, 0, 1}, 1}}}})},
        {eq({{1, {{{0, 0, 0}, -2}}}, {2, {{{0, 0, 0}, -4}}}}), eq({{1, {{{0, 0, 0}, -1}}}, {2, {{{0, 0, 0}, -2}}}})},
        {eq({{1, {{{0, 1, 0}, 6}}}, {2, {{{0, 0, 0}, 4}}}}), eq({{1, {{{0, 1, 0}, 3}}}, {2, {{{0, 0, 0}, 2}}}})},
        {eq({{2, {}}, {3, {{{0, 0, 1}, 1}}}}), eq({{2, {}}, {3, {{{0, 0, 0}, 1}}}})},
        {eq({{7, d_minus_s}}), eq({{7, {{{0, 0, 0}, 1}}}})},
        {eq({{7, {}}}), eq({{7, {{{0, 0, 0}, 1}}}})},
        {eq({{1, {}}, {2, {}}}), eq({{1, {}}, {2, {}}})},
        // -(d - s)*2 and 4*s*(d - s): content 2*(d - s), the signs stay.
        {eq({{-3, {{{1, 0, 0}, -2}, {{0, 1, 0}, 2}}}, {0, {}}, {4, {{{1, 1, 0}, 4}, {{0, 2, 0}, -4}}}}),
         eq({{-3, {{{0, 0, 0}, -1}}}, {0, {}}, {4, {{{0, 1, 0}, 2}}}})},
        {eq({{1, {{{1, 0, 0}, 2}, {{0, 0, 0}, 3}}}, {2, {{{0, 0, 0}, 5}}}}),
         eq({{1, {{{1, 0, 0}, 2}, {{0, 0, 0}, 3}}}, {2, {{{0, 0, 0}, 5}}}})},
        // A content that is a constant only once every coefficient is seen.
        {eq({{1, {{{1, 0, 0}, 2}, {{0, 0, 0}, 2}}}, {2, {{{1, 0, 0}, 4}, {{0, 0, 0}, 4}}}, {3, {{{0, 1, 0}, 6}}}}),
         eq({{1, {{{1, 0, 0}, 1}, {{0, 0, 0}, 1}}}, {2, {{{1, 0, 0}, 2}, {{0, 0, 0}, 2}}}, {3, {{{0, 1, 0}, 3}}}})},
    };
    for (const auto& c : cases) {
        Eq row = c.row;
        normalize_row(row);
        EXPECT_EQ(row, c.normalised);
        FlatRow<MultiPoly> flat;
        for (const auto& [id, value] : c.row) flat.push_back({id, value});
        normalize_row(flat);
        // The flat row is compared by position with the expected one, so the sizes must agree
        // before the iterator below is advanced once per entry.
        ASSERT_EQ(flat.size(), c.normalised.size());
        auto expected = c.normalised.begin();
        for (const auto& entry : flat) EXPECT_EQ(entry.second, (expected++)->second);
    }
}

// The content by FLINT's gcd alone, one coefficient after another.
MultiPoly content(const Eq& row) {
    // Starting from zero works because gcd(0, v) is v up to sign. Zero entries change nothing, and
    // a row of zeros yields a zero content, which the caller must not divide by.
    MultiPoly g(dst);
    for (const auto& [id, value] : row) g = gcd(g, value);
    return g;
}

TEST(MultiPoly, NormalizeRowAgainstAChainOfGcds) {
    const std::uint64_t seed = test_seed();
    SCOPED_TRACE("rerun with VELDRA_TEST_SEED=" + std::to_string(seed));
    std::mt19937_64 rng(seed);
    for (int round = 0; round < rounds(150); ++round) {
        const MultiPoly factor = random_poly(rng, dst, 3) * random_poly(rng, dst, 2);
        Eq row;
        // At least two entries, because a single zero entry would be turned into 1 by
        // normalize_row while the chain of gcds leaves it zero.
        const int size = std::uniform_int_distribution<int>(2, 12)(rng);
        for (int k = 0; k < size; ++k) row.emplace(k, random_poly(rng, dst, 4) * factor);
        const MultiPoly g = content(row);
        Eq expected = row;
        if (!is_zero(g))
            for (auto& [id, value] : expected) value = is_zero(value) ? value : *divide_exactly(value, g);
        normalize_row(row);
        for (const auto& [id, value] : row) {
            const MultiPoly& want = expected.at(id);
            // Accepts two zeros even if == tells them apart, as it does for zeros with different
            // variables.
            EXPECT_TRUE(value == want || (is_zero(value) && is_zero(want))) << to_string(value);
        }
    }
}

// Two random polynomial systems in x: the core over MultiPoly and over FlintPoly give the same rows.
MultiPoly from_flint(const sym::FlintPoly& a) {
    MultiPoly result(x_only);
    // The index is the exponent, so terms go in from the lowest power up, inner zero coefficients
    // included, and sort_terms has to bring them into FLINT's order. A zero polynomial has length
    // 0 and gives the zero over x.
    for (slong i = 0; i < fmpz_poly_length(a.get()); ++i) {
        const ulong exponent = static_cast<ulong>(i);
        fmpz_mpoly_push_term_fmpz_ui(result.get(), fmpz_poly_get_coeff_ptr(a.get(), i), &exponent, result.ctx());
    }
    sort_terms(result);
    return result;
}

TEST(MultiPoly, CoreGivesTheRowsOfFlintPoly) {
    const std::uint64_t seed = test_seed();
    SCOPED_TRACE("rerun with VELDRA_TEST_SEED=" + std::to_string(seed));
    std::mt19937_64 rng(seed);
    std::uniform_int_distribution<std::int64_t> coefficient(-3, 3);
    for (int round = 0; round < rounds(40); ++round) {
        EquationSystem<sym::FlintPoly> flint;
        EquationSystem<MultiPoly> multi;
        const int equations = std::uniform_int_distribution<int>(1, 12)(rng);
        for (int k = 0; k < equations; ++k) {
            Equation<sym::FlintPoly> e;
            for (int id = 1; id <= 8; ++id) {
                // Each id is present with a chance of about one in three, so an equation can come
                // out empty. It is kept, and both solves receive it.
                if (rng() % 3 != 0) continue;
                sym::FlintPoly p(std::vector<std::int64_t>{coefficient(rng), coefficient(rng), coefficient(rng)});
                if (!sym::is_zero(p)) e.emplace(id, p);
            }
            Equation<MultiPoly> m;
            for (const auto& [id, p] : e) m.emplace(id, from_flint(p));
            flint.push_back(e);
            multi.push_back(m);
        }
        const auto expected = solve_ibps(flint, false);
        const auto got = solve_ibps(multi, false);
        ASSERT_EQ(got.size(), expected.size());
        for (std::size_t r = 0; r < got.size(); ++r) {
            EXPECT_EQ(got[r].first, expected[r].first);
            ASSERT_EQ(got[r].second.size(), expected[r].second.size());
            // With equal sizes, finding each expected id through at() proves that both rows have
            // the same ids. The coefficients are compared exactly, so the two types must also
            // agree on the sign of each row.
            for (const auto& [id, p] : expected[r].second) EXPECT_EQ(got[r].second.at(id), from_flint(p)) << id;
        }
    }
}

// A row's reduction split into runs of its earlier rows, each on a thread of its own, gives the row
// of one run, its sign included: every row of random echelon systems, in 2, 3 and as many runs as
// earlier rows.
TEST(MultiPoly, ARowReducedInRunsOnThreadsIsTheRowOfOneRun) {
    const std::uint64_t seed = test_seed();
    SCOPED_TRACE("rerun with VELDRA_TEST_SEED=" + std::to_string(seed));
    std::mt19937_64 rng(seed);
    std::size_t in_three_runs = 0;
    for (int round = 0; round < rounds(10); ++round) {
        EquationSystem<MultiPoly> system;
        for (int k = 0; k < 10; ++k) {
            Eq equation;
            for (int e = 0; e < 5; ++e) {
                MultiPoly c = random_poly(rng, dst, 2);
                // A later draw of the same id replaces the earlier coefficient, so an equation has
                // at most five entries and often fewer.
                if (!is_zero(c)) equation[std::uniform_int_distribution<IntegralId>(1, 13)(rng)] = std::move(c);
            }
            if (!equation.empty()) system.push_back(std::move(equation));
        }
        veldra::testing::expect_split_rows_as_one_run(gauss_fwd_elim(ibps_to_blocks(system), false),
                                                      in_three_runs);
    }
    // Guards against a test that passes without testing: if no row had been split into three runs
    // in any round, the comparisons above would say little.
    EXPECT_GT(in_three_runs, 0u);
}

} // namespace
} // namespace veldra::multi
