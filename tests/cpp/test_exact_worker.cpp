// The pieces of veldra-exact: the bytes of systems, rows and images, and the solve spread over
// forked worker processes against solve_ibps_modular in one process.
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "random_rounds.hpp"

#include "modular/encoding.hpp"
#include "modular/fork_workers.hpp"
#include "modular/parallel_solve.hpp"
#include "modular/solve_modular.hpp"

namespace veldra::modular {
namespace {

using Eq = Equation<MultiPoly>;

// This must stay above the sample system: globals of one source file are initialised in order of
// definition, and the sample calls poly, which builds its polynomials in this context.
const multi::Context dst = multi::make_context({"d", "s", "t"});
const std::vector<std::string> names = {"d", "s", "t"};

// The parser returns nonzero for text it cannot read. Throwing then keeps a mistyped fixture from
// entering a test as some other polynomial.
MultiPoly poly(const std::string& text) {
    MultiPoly a(dst);
    const char* vars[] = {"d", "s", "t"};
    if (fmpz_mpoly_set_str_pretty(a.get(), text.c_str(), vars, a.ctx()) != 0) throw std::invalid_argument(text);
    return a;
}

using veldra::testing::test_seed;

// Coefficients of every size the encoding tells apart: small, at the 62-bit edge of FLINT's small
// integers, several limbs, negative; ids negative and past 16 bits.
const EquationSystem<MultiPoly> sample = {
    {{-70000, poly("d - 4")}, {1, poly("3*s^2*t + 1")}, {5, poly("-1")}},
    {{1, poly("4611686018427387903*d - 4611686018427387904")},
     {2, poly("-340282366920938463463374607431768211457*s*t^7 + 2^64")}},
    {{3, poly("d^100000*s + t")}},
};

TEST(Encoding, SystemsAndRowsComeBackAsWritten) {
    multi::Context context;
    std::optional<std::vector<IntegralId>> keep = std::vector<IntegralId>{0};
    EXPECT_EQ(read_system_bytes(system_bytes(sample, names), context, &keep), sample);
    EXPECT_EQ(context->names(), names);
    EXPECT_FALSE(keep);
    const std::vector<IntegralId> wanted = {-70000, 3, 70000};
    EXPECT_EQ(read_system_bytes(system_bytes(sample, names, &wanted), context, &keep), sample);
    EXPECT_EQ(keep, wanted);
    RowList<MultiPoly> rows;
    for (std::size_t k = 0; k < sample.size(); ++k) rows.emplace_back(static_cast<IntegralId>(k) - 1, sample[k]);
    EXPECT_EQ(read_rows_bytes(rows_bytes(rows, names), context), rows);
}

TEST(Encoding, RefusesBytesItDidNotWrite) {
    const std::string bytes = system_bytes(sample, names);
    const std::vector<IntegralId> unordered = {3, 3};
    RowList<MultiPoly> rows = {{1, sample[0]}};
    struct Case {
        std::string name, bytes, message;
    };
    const std::vector<Case> cases = {
        {"truncated", bytes.substr(0, bytes.size() - 3), "truncated"},
        {"trailing bytes", bytes + "x", "bytes after the list of the rows wanted"},
        {"no list of the rows wanted", bytes.substr(0, bytes.size() - 1), "truncated"},
        {"another list", bytes.substr(0, bytes.size() - 1) + "x", "no list of the rows wanted"},
        {"wanted pivots out of order", system_bytes(sample, names, &unordered), "wanted pivots out of order"},
        {"another version", "veldra-exact 1\nS", "a veldra-exact file of another version"},
        {"another file", "P4\n", "not a veldra-exact file"},
        {"rows for a system", rows_bytes(rows, names), "a file of rows, not of a system"},
    };
    for (const Case& c : cases) {
        multi::Context context;
        try {
            read_system_bytes(c.bytes, context);
            ADD_FAILURE() << c.name << ": no error";
        } catch (const FormatError& error) {
            EXPECT_EQ(std::string(error.what()), c.message) << c.name;
        }
    }
}

TEST(Encoding, ImagesComeBackAsWritten) {
    EquationSystem<MultiPoly> system = {{{1, poly("s*d + 2")}, {2, poly("t")}}, {{1, poly("d")}, {3, poly("s - t")}}};
    // A fresh DescendingPrimes gives its first prime, so the image is the solution modulo that one
    // prime.
    const Image image = solve_image(system, names, DescendingPrimes()());
    ByteWriter out;
    write_image(out, image);
    ByteReader in(out.bytes());
    // The reader is told the number of variables by its caller. It must also consume exactly the
    // bytes written, which the next check confirms.
    const Image back = read_image(in, names.size());
    EXPECT_TRUE(in.at_end());
    EXPECT_EQ(back.prime, image.prime);
    // This has to stop the test on failure, because the loops below index the image read back by
    // the sizes of the original.
    ASSERT_TRUE(same_structure(back, image));
    for (std::size_t r = 0; r < image.rows.size(); ++r)
        for (std::size_t k = 0; k < image.rows[r].coefficients.size(); ++k)
            EXPECT_EQ(back.rows[r].coefficients[k].residues, image.rows[r].coefficients[k].residues);
}

// A random system of n equations in ids 1..n+2 whose coefficients have up to 100 bits: their rows
// need several primes.
EquationSystem<MultiPoly> random_system(std::mt19937_64& rng, int n) {
    const char* monomials[] = {"1", "d", "s", "t", "d*s", "s*t^2"};
    EquationSystem<MultiPoly> system;
    for (int k = 0; k < n; ++k) {
        Eq equation;
        for (int id = 1; id <= n + 2; ++id) {
            if (rng() % 3 == 0) continue;
            // Starting from "0" keeps the text parseable when no monomial is chosen; the
            // polynomial is then zero and its entry is left out. The largest number, 99999^6, has
            // 100 bits.
            std::string text = "0";
            for (const char* m : monomials)
                if (rng() % 2) text += " + " + std::to_string(rng() % 100000) + "^" + std::to_string(rng() % 6 + 1) + "*" + m;
            MultiPoly c = poly(text);
            if (!multi::is_zero(c)) equation.emplace(id, std::move(c));
        }
        // Equations without entries are skipped, so the system may have fewer than n equations.
        if (!equation.empty()) system.push_back(std::move(equation));
    }
    return system;
}

// The image's back substitution on threads is the image of one thread, byte for byte, whichever
// rows are wanted.
TEST(SpreadSolve, ImagesOnThreadsAreTheImageOfOneThread) {
    const std::uint64_t seed = test_seed();
    std::mt19937_64 rng(seed);
    const EquationSystem<MultiPoly> system = random_system(rng, 8);
    const std::vector<IntegralId> some = {2, 5, 9};
    const mp_limb_t prime = DescendingPrimes()();
    for (const std::vector<IntegralId>* keep : {static_cast<const std::vector<IntegralId>*>(nullptr), &some}) {
        ByteWriter one;
        write_image(one, solve_image(system, names, prime, keep));
        for (std::size_t threads : {2u, 4u}) {
            ByteWriter several;
            write_image(several, solve_image(system, names, prime, keep, progress::NoReport{}, threads));
            EXPECT_EQ(several.bytes(), one.bytes()) << threads << " threads, keep " << (keep != nullptr)
                                                    << ", seed " << seed;
        }
    }
}

TEST(SpreadSolve, ForkedWorkersGiveTheRowsAndReportOfOneProcess) {
    const std::uint64_t seed = test_seed();
    std::mt19937_64 rng(seed);
    const std::string p = std::to_string(DescendingPrimes()());
    // The first prime divides a leading coefficient: its image has fewer terms and is dropped.
    const std::vector<std::pair<std::string, EquationSystem<MultiPoly>>> systems = {
        {"random", random_system(rng, 6)},
        {"unlucky first prime",
         {{{1, poly(p + "*d*s + t + 3")}, {2, poly("s - 2")}, {3, poly("d")}}, {{1, poly("s")}, {3, poly("t - 1")}}}},
    };
    // Every row, and the row of pivot 2 alone, the one that holds the unlucky prime's lost term.
    const std::vector<IntegralId> second = {2};
    const std::vector<const std::vector<IntegralId>*> keeps = {nullptr, &second};
    for (const auto& [name, system] : systems) {
        for (const std::vector<IntegralId>* keep : keeps) {
            const std::string which = name + (keep ? ", pivot 2's row" : ", every row");
            ModularReport expected_report;
            const auto expected =
                solve_ibps_modular(system, false, DescendingPrimes(), &expected_report, keep);
            // (workers, threads of each image)
            for (const auto& [jobs, threads] : {std::pair{1u, 1u}, {2u, 1u}, {3u, 1u}, {2u, 3u}}) {
                ForkWorkers workers(system, names, jobs, keep, false, threads);
                SpreadReport report;
                const auto rows = solve_with_workers(workers, dst, false, report, point_checks(system, dst));
                const std::string how =
                    which + ", " + std::to_string(jobs) + " workers of " + std::to_string(threads) + " threads";
                EXPECT_EQ(rows, expected) << how << ", seed " << seed;
                EXPECT_EQ(report.primes.solved, expected_report.solved) << how;
                EXPECT_EQ(report.primes.combined, expected_report.combined) << how;
                EXPECT_EQ(report.primes.dropped, expected_report.dropped) << how;
                EXPECT_GE(report.computed, report.primes.solved);
                ASSERT_EQ(report.peak_rss_kib.size(), jobs);
            }
            if (name == "unlucky first prime") {
                EXPECT_EQ(expected_report.dropped, 1u) << which;
            }
        }
    }
}

// Workers that compute the images they are given one after another, in this process, and count
// the primes handed out.
class CountingWorkers : public Workers {
public:
    CountingWorkers(const EquationSystem<MultiPoly>& ibps, std::size_t size) : ibps_(ibps), size_(size) {}
    std::size_t size() const override { return size_; }
    void assign(std::size_t worker, mp_limb_t prime) override {
        queue_.emplace_back(worker, prime);
        ++handed_out;
    }
    std::pair<std::size_t, std::string> receive() override {
        const auto [worker, prime] = queue_.front();
        queue_.erase(queue_.begin());
        return {worker, image_message(ibps_, names, prime)};
    }
    void finish() override {}
    std::size_t handed_out = 0;

private:
    const EquationSystem<MultiPoly>& ibps_;
    std::size_t size_;
    std::vector<std::pair<std::size_t, mp_limb_t>> queue_;
};

// Two images are in hand at first, two more for each one combined without settling the rows:
// eight workers compute two images for a system that one prime settles, and one that needs many
// primes keeps more of them busy, to the same rows.
TEST(SpreadSolve, ImagesAreHandedOutAsTheCombinationNeedsThem) {
    const std::uint64_t seed = test_seed();
    std::mt19937_64 rng(seed);
    const EquationSystem<MultiPoly> small = {{{1, poly("d + 2")}, {2, poly("s")}},
                                             {{2, poly("t - 1")}, {3, poly("d")}}};
    const EquationSystem<MultiPoly> large = random_system(rng, 6);
    for (const auto* system : {&small, &large}) {
        ModularReport expected_report;
        const auto expected = solve_ibps_modular(*system, false, DescendingPrimes(), &expected_report);
        CountingWorkers workers(*system, 8);
        SpreadReport report;
        EXPECT_EQ(solve_with_workers(workers, dst, false, report, point_checks(*system, dst)), expected)
            << seed;
        const std::size_t needed = expected_report.solved;
        if (needed == 1) {
            EXPECT_EQ(workers.handed_out, 2u) << seed;
        }
        EXPECT_LE(workers.handed_out, std::max<std::size_t>(2, 3 * needed)) << seed;
        if (needed > 2) {
            EXPECT_GT(workers.handed_out, needed) << seed;
        }
        EXPECT_EQ(report.primes.solved, needed) << seed;
    }
}

// A phase's first and last reports pass, and in between one an interval at most.
TEST(SpreadSolve, ThrottledReportPassesEachPhasesEndsAndSomeOfTheRest) {
    std::vector<std::tuple<std::string, std::size_t, std::size_t>> heard;
    const ThrottledReport report([&](const char* phase, std::size_t done, std::size_t total) {
        heard.emplace_back(phase, done, total);
    }, std::chrono::hours(1));
    for (const char* phase : {"forward elimination", "back substitution"})
        for (std::size_t done = 0; done <= 1000; ++done) report(phase, done, 1000);
    const decltype(heard) expected = {{"forward elimination", 0, 1000}, {"forward elimination", 1000, 1000},
                                      {"back substitution", 0, 1000}, {"back substitution", 1000, 1000}};
    EXPECT_EQ(heard, expected);
}

TEST(SpreadSolve, AWorkersFailureIsOneMessage) {
    // An exponent past a word cannot be reduced modulo a prime.
    MultiPoly big(dst);
    fmpz_t e;
    fmpz_init(e);
    fmpz_set_str(e, "100000000000000000000", 10);
    fmpz* exponents[3] = {e, e, e};
    fmpz_mpoly_set_coeff_ui_fmpz(big.get(), 1, exponents, big.ctx());
    fmpz_clear(e);
    const EquationSystem<MultiPoly> system = {{{1, big}, {2, poly("s")}}};
    ForkWorkers workers(system, names, 2);
    SpreadReport report;
    try {
        solve_with_workers(workers, dst, false, report, point_checks(system, dst));
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& error) {
        EXPECT_EQ(std::string(error.what()), "exponents too large");
    }
}

} // namespace
} // namespace veldra::modular
