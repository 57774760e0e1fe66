// veldra-exact: the exact stage of veldra-reduce as a program of its own. Reads a system written
// by veldra_multi.write_system, solves it from its images modulo primes (solve_ibps_modular's
// combiner, the images computed by --jobs processes or by MPI ranks) and writes the rows for
// veldra_multi.read_rows, only the wanted ones when the file names them. The last line on
// standard output is "summary" and a JSON object.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "encoding.hpp"
#include "fork_workers.hpp"
#include "parallel_solve.hpp"
#include "solve_modular.hpp"
#ifdef VELDRA_HAVE_MPI
#include "mpi_workers.hpp"
#endif

namespace {

using namespace veldra;
using namespace veldra::modular;

// Printed whole by --help on standard output and by bad_usage on standard error. The text ends in
// its own newline, which neither caller adds.
constexpr const char* usage =
    "usage: veldra-exact [--jobs N] [--threads T] [--verbose] [--report] SYSTEM ROWS\n"
    "       mpiexec -n N veldra-exact --mpi [--threads T] [--verbose] [--report] SYSTEM ROWS\n"
    "       veldra-exact --features\n"
    "Solves the system in SYSTEM (veldra_multi.write_system) from its images modulo primes below\n"
    "2^63, computed by N processes (--jobs, default 1) or by MPI ranks 1..N-1 (--mpi), and writes\n"
    "its rows to ROWS (veldra_multi.read_rows): those of the pivots that SYSTEM names, the others\n"
    "empty, when it names some. Each image's back substitution runs on T threads (--threads,\n"
    "default 1), to the same rows. --verbose writes a line per prime; --report lines 'progress DONE\n"
    "TOTAL PHASE', a few a second at most, of how far the image combined next is. The last line\n"
    "on standard output is 'summary' and a JSON object: primes, seconds, peak RSS per process.\n"
    "--features prints 'mpi' when built with MPI, 'no-mpi' otherwise.\n";

struct Options {
    std::size_t jobs = 1;
    std::size_t threads = 1;
    bool mpi = false;
    bool verbose = false;
    bool report = false;
    std::string system, rows;
};

// Ends the process with status 2, which keeps a wrong command line apart from a failed solve
// (status 1).
[[noreturn]] void bad_usage(const std::string& message) {
    std::fprintf(stderr, "veldra-exact: %s\n%s", message.c_str(), usage);
    std::exit(2);
}

// Options and paths may come in any order, and a repeated option takes its last value. The checks
// that depend on several arguments wait until the loop has seen them all.
Options parse(int argc, char** argv) {
    Options options;
    std::vector<std::string> paths;
    for (int k = 1; k < argc; ++k) {
        const std::string_view arg = argv[k];
        if (arg == "--verbose") {
            options.verbose = true;
        } else if (arg == "--report") {
            options.report = true;
        } else if (arg == "--mpi") {
            options.mpi = true;
        } else if (arg == "--jobs" || arg == "--threads") {
            if (k + 1 == argc) bad_usage(std::string(arg) + " needs a number");
            char* end = nullptr;
            const long n = std::strtol(argv[++k], &end, 10);
            // For "8x" strtol stops at the x, so *end is not the terminator. An empty argument
            // passes that test but gives n = 0, and a number too large for long comes back as
            // LONG_MAX, so the range rejects both.
            if (*end != '\0' || n < 1 || n > 4096)
                bad_usage(std::string(arg) + " takes a number from 1 to 4096");
            (arg == "--jobs" ? options.jobs : options.threads) = static_cast<std::size_t>(n);
        } else if (arg == "--features") {
#ifdef VELDRA_HAVE_MPI
            std::puts("mpi");
#else
            std::puts("no-mpi");
#endif
            // Leaves at once, so a query needs no paths and the arguments after it are not looked
            // at.
            std::exit(0);
        } else if (arg == "--help" || arg == "-h") {
            std::fputs(usage, stdout);
            std::exit(0);
        } else if (arg.starts_with("-") && arg.size() > 1) {
            bad_usage("unknown option " + std::string(arg));
        } else {
            // A lone "-" also lands here: it is taken as a path, not as an option.
            paths.emplace_back(arg);
        }
    }
    if (paths.size() != 2) bad_usage("give the system file and the rows file");
    // Compares values, not presence: --jobs 1 equals the default and is accepted beside --mpi.
    if (options.mpi && options.jobs != 1) bad_usage("--jobs and --mpi do not go together");
#ifndef VELDRA_HAVE_MPI
    if (options.mpi) bad_usage("--mpi: this veldra-exact was built without MPI");
#endif
    options.system = paths[0];
    options.rows = paths[1];
    return options;
}

// The system of a file and the pivots whose rows it wants (none: every row).
struct Problem {
    multi::Context context;
    EquationSystem<MultiPoly> ibps;
    std::optional<std::vector<IntegralId>> keep;

    // Assigned in the body rather than in the initializer list because the reader also fills
    // context and keep, and keep, declared after ibps, would not be constructed yet.
    explicit Problem(std::string_view bytes) { ibps = read_system_bytes(bytes, context, &keep); }
    Problem() = default;
    // Null asks for every row, as in solve_image. A present but empty list still gives a non-null
    // pointer. The pointer leads into this object, so it must not outlive it.
    const std::vector<IntegralId>* wanted() const { return keep ? &*keep : nullptr; }
};

// The line of --report: how far the image of the k-th prime is.
void print_progress(std::size_t k, const std::string& phase, std::size_t done, std::size_t total) {
    // The image number is part of the phase text: k = 3, done = 40, total = 100 gives "progress 40
    // 100 image 3: " and then the phase.
    std::printf("progress %zu %zu image %zu: %s\n", done, total, k, phase.c_str());
    std::fflush(stdout);
}

// Where the images' progress goes: to print_progress with --report, nowhere without.
ProgressSink progress_sink(const Options& options) {
    // The empty sink tests false, which is how InlineWorker::receive knows to build no report.
    return options.report ? ProgressSink(print_progress) : ProgressSink{};
}

// The combining process's own worker: computes each image when asked for it, in the order of
// the primes, on `threads` threads, telling progress how far it is when given.
class InlineWorker : public Workers {
public:
    InlineWorker(const Problem& problem, std::size_t threads, ProgressSink progress)
        : problem_(problem), threads_(threads), progress_(std::move(progress)) {}
    std::size_t size() const override { return 1; }
    // Only notes the prime; the work happens in receive. There is room for one prime, so a second
    // assign before receive would replace the first.
    void assign(std::size_t, mp_limb_t prime) override {
        prime_ = prime;
        ++assigned_;
    }
    // Blocks for the whole solve of the noted prime, then answers as worker 0, the only index
    // there is. assigned_ was raised by assign, so the first image is reported as number 1.
    std::pair<std::size_t, std::string> receive() override {
        ImageReport report;
        if (progress_)
            report = [this](const char* phase, std::size_t done, std::size_t total) {
                progress_(assigned_, phase, done, total);
            };
        return {0,
                image_message(problem_.ibps, problem_.context->names(), prime_, problem_.wanted(), report,
                              threads_)};
    }
    void finish() override {}

private:
    const Problem& problem_;
    std::size_t threads_;
    ProgressSink progress_;
    mp_limb_t prime_ = 0;
    std::size_t assigned_ = 0;
};

double since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// In seconds. wall runs from the start of the run to the end of the write, so it includes the
// other two.
struct Timings {
    double read = 0, write = 0, wall = 0;
};

void print_summary(const SpreadReport& report, const Timings& times, std::uint64_t combining_rss) {
    std::string workers;
    // Peaks of 1200 and 1300 become "1200, 1300", and the worker count printed is the length of
    // the same list. No entries give an empty JSON array.
    for (std::uint64_t kib : report.peak_rss_kib) workers += (workers.empty() ? "" : ", ") + std::to_string(kib);
    std::printf("summary {\"workers\": %zu, \"primes\": %zu, \"combined\": %zu, \"dropped\": %zu, "
                "\"computed\": %zu, \"read_seconds\": %.3f, \"image_cpu_seconds\": %.3f, "
                "\"combine_cpu_seconds\": %.3f, \"write_seconds\": %.3f, \"wall_seconds\": %.3f, "
                "\"peak_rss_kib\": {\"combining\": %llu, \"workers\": [%s]}}\n",
                report.peak_rss_kib.size(), report.primes.solved, report.primes.combined, report.primes.dropped,
                report.computed, times.read, report.image_seconds, report.combine_seconds, times.write, times.wall,
                static_cast<unsigned long long>(combining_rss), workers.c_str());
    std::fflush(stdout);
}

// Solves the problem with workers and writes the rows. This process keeps the system for the
// check at random points.
void solve_and_write(Workers& workers, const Problem& problem, const Options& options, Timings& times,
                     std::chrono::steady_clock::time_point start) {
    SpreadReport report;
    const multi::Context& context = problem.context;
    const RowList<MultiPoly> rows =
        solve_with_workers(workers, context, options.verbose, report, point_checks(problem.ibps, context),
                           DescendingPrimes(), progress_sink(options));
    // Taken before rows_bytes runs, so write_seconds covers encoding the rows as well as writing
    // the file.
    const auto written = std::chrono::steady_clock::now();
    write_file(options.rows, rows_bytes(rows, context->names()));
    times.write = since(written);
    times.wall = since(start);
    // Comes last to be the final line of output. An exception from the solve or the write passes
    // it by, so such a run prints no summary.
    print_summary(report, times, peak_rss_kib());
}

int run_local(const Options& options) {
    const auto start = std::chrono::steady_clock::now();
    Timings times;
    // Declared ahead of the workers, so it is destroyed after them; InlineWorker holds a reference
    // to it.
    const Problem problem(read_file(options.system));
    times.read = since(start);
    if (options.jobs == 1) {
        InlineWorker worker(problem, options.threads, progress_sink(options));
        solve_and_write(worker, problem, options, times, start);
    } else {
        ForkWorkers workers(problem.ibps, problem.context->names(), options.jobs, problem.wanted(),
                            options.report, options.threads);
        solve_and_write(workers, problem, options, times, start);
    }
    return 0;
}

#ifdef VELDRA_HAVE_MPI
// Rank 0 reads the file, combines and writes, and the other ranks compute images. The broadcast is
// collective, so each rank must reach exactly one broadcast_bytes call on whichever path it takes.
int run_mpi(const Options& options) {
    int provided = 0;
    MPI_Init_thread(nullptr, nullptr, MPI_THREAD_FUNNELED, &provided);  // serve_images's threads
    int rank = 0, ranks = 1;
    MPI_Comm_rank(MPI_COMM_WORLD, &rank);
    MPI_Comm_size(MPI_COMM_WORLD, &ranks);
    int status = 0;
    if (rank == 0) {
        const auto start = std::chrono::steady_clock::now();
        Timings times;
        std::string bytes;
        // Lives outside the try block because the solve below still needs it.
        Problem problem;
        try {
            bytes = read_file(options.system);
            problem = Problem(bytes);  // checks the file before the others read it
        } catch (const std::exception& error) {
            // The other ranks are waiting in their broadcast. Empty bytes release them and tell
            // them that there is no system to serve, so they go straight to MPI_Finalize.
            broadcast_bytes({}, MPI_COMM_WORLD);
            std::fprintf(stderr, "veldra-exact: %s: %s\n", options.system.c_str(), error.what());
            MPI_Finalize();
            return 1;
        }
        broadcast_bytes(std::move(bytes), MPI_COMM_WORLD);
        // Includes the broadcast, unlike the local run's figure.
        times.read = since(start);
        try {
            // With no other rank to compute images, rank 0 does so itself.
            if (ranks == 1) {
                InlineWorker worker(problem, options.threads, progress_sink(options));
                solve_and_write(worker, problem, options, times, start);
            } else {
                // Scoped inside the try block, so its destructor has run before MPI_Finalize on
                // success and on failure alike.
                MpiWorkers workers(MPI_COMM_WORLD);
                solve_and_write(workers, problem, options, times, start);
            }
        } catch (const std::exception& error) {
            // Caught here because main calls run_mpi outside its own try block, and so that rank 0
            // still reaches MPI_Finalize.
            std::fprintf(stderr, "veldra-exact: %s\n", error.what());
            status = 1;
        }
    } else {
        const std::string bytes = broadcast_bytes({}, MPI_COMM_WORLD);
        if (!bytes.empty()) {
            const Problem problem(bytes);
            if (serve_images(problem.ibps, problem.context->names(), MPI_COMM_WORLD, problem.wanted(),
                             options.report, options.threads)) {
                MPI_Finalize();
                // A normal return would destroy problem while that thread may still read it; _Exit
                // runs no destructors. It also skips the MPI_Finalize below, hence the call just
                // before.
                std::_Exit(0);  // a thread still computes an image that is not needed
            }
        }
    }
    MPI_Finalize();
    return status;
}
#endif

} // namespace

int main(int argc, char** argv) {
    const Options options = parse(argc, argv);
#ifdef VELDRA_HAVE_MPI
    if (options.mpi) return run_mpi(options);
#endif
    try {
        return run_local(options);
    } catch (const FormatError& error) {
        // Handlers are tried in order, so this one stays ahead of the general one. It adds the
        // path, which Problem, given only bytes, cannot put in its message.
        std::fprintf(stderr, "veldra-exact: %s: %s\n", options.system.c_str(), error.what());
    } catch (const std::exception& error) {
        std::fprintf(stderr, "veldra-exact: %s\n", error.what());
    }
    // Reached only after one of the handlers has printed its message.
    return 1;
}
