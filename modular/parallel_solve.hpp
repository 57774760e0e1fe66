// The modular solve spread over worker processes: each computes the image of the prime it is
// given; the one process that combines hands out the primes in order and feeds their images to an
// ImageCombiner in that order, whichever finishes first, so that any number of workers gives the
// rows, the report and the progress lines of solve_ibps_modular.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <sys/resource.h>

#include "encoding.hpp"
#include "solve_modular.hpp"

namespace veldra::modular {

// The peak resident set of this process so far, in KiB: Linux's VmHWM, that of this program
// alone (getrusage's keeps the peak of the program that exec'ed it, such as a large Python),
// else getrusage's.
inline std::uint64_t peak_rss_kib() {
    if (std::FILE* status = std::fopen("/proc/self/status", "r")) {
        char line[256];
        unsigned long long kib = 0;
        bool found = false;
        while (!found && std::fgets(line, sizeof line, status))
            found = std::sscanf(line, "VmHWM: %llu kB", &kib) == 1;
        std::fclose(status);
        if (found) return kib;
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<std::uint64_t>(usage.ru_maxrss);
}

inline double cpu_seconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// How far a worker's image is: report(phase, done, total) as the core reports (core/progress.hpp).
using ImageReport = std::function<void(const char* phase, std::size_t done, std::size_t total)>;

// Passes on a phase's first report and its last (done == total), and in between one each
// interval at most: the core reports a row at a time where it can.
class ThrottledReport {
public:
    explicit ThrottledReport(ImageReport sink,
                             std::chrono::milliseconds interval = std::chrono::milliseconds(200))
        : sink_(std::move(sink)), interval_(interval) {}

    void operator()(const char* phase, std::size_t done, std::size_t total) const {
        if (!sink_) return;
        const auto now = Clock::now();
        const bool same_phase = phase_ != nullptr && std::strcmp(phase, phase_) == 0;
        if (same_phase && done != total && now - last_ < interval_) return;
        phase_ = phase;
        last_ = now;
        sink_(phase, done, total);
    }

private:
    using Clock = std::chrono::steady_clock;
    ImageReport sink_;
    std::chrono::milliseconds interval_;
    mutable const char* phase_ = nullptr;
    mutable Clock::time_point last_{};
};

// What a worker sends while it computes the image of prime: 'P', the prime, done, total and the
// phase.
inline std::string progress_message(mp_limb_t prime, const char* phase, std::size_t done, std::size_t total) {
    ByteWriter out;
    out.byte('P');
    out.unsigned_int(prime);
    out.unsigned_int(done);
    out.unsigned_int(total);
    out.text(phase);
    return out.take();
}

// Whether a worker's message is a progress message, after which it is still busy.
inline bool is_progress(const std::string& message) { return !message.empty() && message[0] == 'P'; }

// What a worker sends back for a prime: 'I', its peak RSS, the image's CPU microseconds and the
// image (of the rows of keep's pivots when given, its back substitution on `threads` threads);
// or 'E' and a one-line message when the solve failed. Meanwhile report, when given, hears how far
// the solve is (ThrottledReport's pace).
inline std::string image_message(const EquationSystem<MultiPoly>& ibps, const std::vector<std::string>& names,
                                 mp_limb_t prime, const std::vector<IntegralId>* keep = nullptr,
                                 const ImageReport& report = {}, std::size_t threads = 1) {
    ByteWriter out;
    try {
        const double start = cpu_seconds();
        const Image image = solve_image(ibps, names, prime, keep, ThrottledReport(report), threads);
        const double seconds = cpu_seconds() - start;
        out.byte('I');
        out.unsigned_int(peak_rss_kib());
        out.unsigned_int(static_cast<std::uint64_t>(seconds * 1e6));
        write_image(out, image);
    } catch (const std::exception& error) {
        ByteWriter failed;
        failed.byte('E');
        failed.text(error.what());
        return failed.take();
    }
    return out.take();
}

// Worker processes as the combining process sees them.
class Workers {
public:
    virtual ~Workers() = default;
    virtual std::size_t size() const = 0;
    // Gives worker (0 <= worker < size()) the prime whose image to compute; it has none at hand.
    virtual void assign(std::size_t worker, mp_limb_t prime) = 0;
    // The next message a worker sends (image_message, or a progress_message before it), and which
    // worker sent it; a worker stays busy after a progress message.
    virtual std::pair<std::size_t, std::string> receive() = 0;
    // Ends the workers; images still being computed are discarded. Called once, at the end.
    virtual void finish() = 0;
};

// What a spread solve did, beside the combiner's report.
struct SpreadReport {
    ModularReport primes;
    std::size_t computed = 0;           // images received, those not needed included
    double image_seconds = 0;           // CPU seconds of the images received, summed
    double combine_seconds = 0;         // CPU seconds of the combining process in the combiner
    std::vector<std::uint64_t> peak_rss_kib;  // per worker, as last reported
};

// Images in hand at first: most systems settle with two primes, and one image may take gigabytes.
// Each image combined without settling the rows lets two more be in hand, so that a system that
// needs many primes soon keeps every worker busy.
inline constexpr std::size_t first_images = 2;

// How far the image of the k-th prime (from 1) is, as its worker reports it.
using ProgressSink =
    std::function<void(std::size_t k, const std::string& phase, std::size_t done, std::size_t total)>;

// The rows of solve_ibps_modular(ibps, verbose, next_prime) computed by workers that hold ibps;
// context is that of ibps's polynomials, and check the combiner's (point_checks of ibps). A
// worker gets its next prime once the images at hand are combined, so that none computes an
// image that the check makes unneeded while this process checks, and the workers are put to work
// as first_images says. progress, when given, hears the progress messages of the image that is
// combined next. Throws std::runtime_error with a worker's message when its solve fails, and
// when max_primes do not settle the result.
inline RowList<MultiPoly> solve_with_workers(Workers& workers, const multi::Context& context, bool verbose,
                                             SpreadReport& report, ImageCombiner::Check check,
                                             std::function<mp_limb_t()> next_prime = DescendingPrimes(),
                                             const ProgressSink& progress = {}) {
    ImageCombiner combiner(context, std::move(check));
    report.peak_rss_kib.assign(workers.size(), 0);
    std::map<mp_limb_t, std::size_t> index_of;  // of the primes handed out
    std::vector<mp_limb_t> primes;
    std::map<std::size_t, Image> waiting;      // images that arrived before an earlier prime's
    std::size_t next = 0, busy = 0;
    std::vector<bool> idle(workers.size(), true);
    auto assign = [&](std::size_t worker) {
        if (primes.size() >= max_primes) return;
        const mp_limb_t prime = next_prime();
        index_of.emplace(prime, primes.size());
        primes.push_back(prime);
        workers.assign(worker, prime);
        idle[worker] = false;
        ++busy;
    };
    // Idle workers get primes, lowest first, until as many images are in hand as the images
    // combined so far allow.
    auto put_to_work = [&] {
        const std::size_t in_hand = std::max(first_images, 2 * next);
        for (std::size_t w = 0; w < workers.size() && busy < in_hand; ++w)
            if (idle[w]) assign(w);
    };
    try {
        put_to_work();
        while (busy > 0) {
            auto [worker, message] = workers.receive();
            ByteReader in(message);
            const std::uint8_t kind = in.byte();
            if (kind == 'P') {
                const auto found = index_of.find(in.unsigned_int());
                const std::size_t done = in.unsigned_int();
                const std::size_t total = in.unsigned_int();
                const std::string phase = in.text();
                if (progress && found != index_of.end() && found->second == next)
                    progress(next + 1, phase, done, total);
                continue;
            }
            --busy;
            idle[worker] = true;
            if (kind != 'I') throw std::runtime_error(in.text());
            report.peak_rss_kib[worker] = in.unsigned_int();
            report.image_seconds += 1e-6 * static_cast<double>(in.unsigned_int());
            Image image = read_image(in, context->size());
            ++report.computed;
            const auto found = index_of.find(image.prime);
            if (found == index_of.end()) throw FormatError("an image of a prime not handed out");
            waiting.emplace(found->second, std::move(image));
            const double start = cpu_seconds();
            for (auto it = waiting.find(next); it != waiting.end(); it = waiting.find(next)) {
                const auto status = combiner.add(std::move(it->second));
                waiting.erase(it);
                ++next;
                if (verbose) print_prime(next, primes[next - 1], status);
                if (combiner.settled()) {
                    RowList<MultiPoly> rows = combiner.rows();
                    report.combine_seconds += cpu_seconds() - start;
                    report.primes = combiner.report();
                    workers.finish();
                    return rows;
                }
            }
            report.combine_seconds += cpu_seconds() - start;
            put_to_work();
        }
    } catch (...) {
        workers.finish();
        throw;
    }
    workers.finish();
    throw std::runtime_error("no result confirmed by " + std::to_string(max_primes) + " primes");
}

} // namespace veldra::modular
