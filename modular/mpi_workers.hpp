// Workers as MPI ranks: rank 0 reads the system, sends its bytes to the others and combines;
// ranks 1..n-1 compute images of the primes rank 0 sends them (a prime 0 ends a rank, even one
// in the middle of an image).
#pragma once

#include <atomic>
#include <chrono>
#include <climits>
#include <memory>
#include <mutex>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <mpi.h>

#include "parallel_solve.hpp"

namespace veldra::modular {

inline constexpr int prime_tag = 1;
inline constexpr int image_tag = 2;

// The system file's bytes from rank 0 to every rank; empty bytes tell the others to end.
inline std::string broadcast_bytes(std::string bytes, MPI_Comm comm) {
    int rank = 0;
    MPI_Comm_rank(comm, &rank);
    std::uint64_t size = bytes.size();
    MPI_Bcast(&size, 1, MPI_UINT64_T, 0, comm);
    if (rank != 0) bytes.assign(size, '\0');
    for (std::uint64_t done = 0; done < size;) {
        const int part = static_cast<int>(std::min<std::uint64_t>(size - done, INT_MAX));
        MPI_Bcast(bytes.data() + done, part, MPI_BYTE, 0, comm);
        done += static_cast<std::uint64_t>(part);
    }
    return bytes;
}

class MpiWorkers : public Workers {
public:
    explicit MpiWorkers(MPI_Comm comm) : comm_(comm) {
        int ranks = 1;
        MPI_Comm_size(comm, &ranks);
        busy_.assign(static_cast<std::size_t>(ranks - 1), false);
    }
    ~MpiWorkers() override { finish(); }

    std::size_t size() const override { return busy_.size(); }

    void assign(std::size_t worker, mp_limb_t prime) override {
        const std::uint64_t value = prime;
        MPI_Send(&value, 1, MPI_UINT64_T, static_cast<int>(worker) + 1, prime_tag, comm_);
        busy_[worker] = true;
    }

    std::pair<std::size_t, std::string> receive() override {
        auto [source, message] = receive_from(MPI_ANY_SOURCE, comm_);
        const auto worker = static_cast<std::size_t>(source - 1);
        if (!is_progress(message)) busy_[worker] = false;
        return {worker, std::move(message)};
    }

    // Every rank answers the stop with an 'A' once it has left its image, which it does at once
    // (serve_images); an image or progress it sent before it saw the stop comes first and is
    // discarded.
    void finish() override {
        if (finished_) return;
        finished_ = true;
        const std::uint64_t stop = 0;
        for (std::size_t w = 0; w < busy_.size(); ++w)
            MPI_Send(&stop, 1, MPI_UINT64_T, static_cast<int>(w) + 1, prime_tag, comm_);
        for (std::size_t w = 0; w < busy_.size(); ++w)
            while (receive_from(static_cast<int>(w) + 1, comm_).second != "A") {
            }
    }

    // (source, message) of the next message on image_tag from source (or MPI_ANY_SOURCE).
    // MPI_Probe spins on a core, which the workers need where ranks share the cores.
    static std::pair<int, std::string> receive_from(int source, MPI_Comm comm) {
        MPI_Status status;
        for (int found = 0;;) {
            MPI_Iprobe(source, image_tag, comm, &found, &status);
            if (found) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        int count = 0;
        MPI_Get_count(&status, MPI_BYTE, &count);
        std::string message(static_cast<std::size_t>(count), '\0');
        MPI_Recv(message.data(), count, MPI_BYTE, status.MPI_SOURCE, image_tag, comm, MPI_STATUS_IGNORE);
        return {status.MPI_SOURCE, std::move(message)};
    }

private:
    MPI_Comm comm_;
    std::vector<bool> busy_;
    bool finished_ = false;
};

// A rank other than 0: images of the primes rank 0 sends (of the rows of keep's pivots when
// given, each on `threads` threads), until it sends 0, answered by 'A'; with report, progress
// messages meanwhile.
// Each image is computed in a thread of its own while this one watches for the stop, so that a
// stop ends the rank at once, its image abandoned: then the result is true, and the rank must
// end without destructors (std::_Exit after MPI_Finalize), the thread still reading ibps.
// Needs MPI_THREAD_FUNNELED: only this thread calls MPI.
inline bool serve_images(const EquationSystem<MultiPoly>& ibps, const std::vector<std::string>& names,
                         MPI_Comm comm, const std::vector<IntegralId>* keep = nullptr, bool report = false,
                         std::size_t threads = 1) {
    struct Computation {
        std::string message;
        std::atomic<bool> done{false};
        // The image's progress messages, for this thread to send: only it calls MPI.
        std::mutex mutex;
        std::vector<std::string> progress;
    };
    const std::string ack = "A";
    auto send = [comm](const std::string& bytes) {
        MPI_Send(bytes.data(), static_cast<int>(bytes.size()), MPI_BYTE, 0, image_tag, comm);
    };
    for (;;) {
        std::uint64_t prime = 0;
        MPI_Recv(&prime, 1, MPI_UINT64_T, 0, prime_tag, comm, MPI_STATUS_IGNORE);
        if (prime == 0) {
            send(ack);
            return false;
        }
        auto computation = std::make_shared<Computation>();
        ImageReport progress;
        if (report)
            progress = [computation, prime](const char* phase, std::size_t done, std::size_t total) {
                const std::lock_guard lock(computation->mutex);
                computation->progress.push_back(progress_message(prime, phase, done, total));
            };
        std::thread([computation, &ibps, &names, keep, prime, progress, threads] {
            computation->message = image_message(ibps, names, prime, keep, progress, threads);
            computation->done.store(true, std::memory_order_release);
        }).detach();
        auto send_progress = [&] {
            std::vector<std::string> messages;
            {
                const std::lock_guard lock(computation->mutex);
                messages.swap(computation->progress);
            }
            for (const std::string& message : messages) send(message);
        };
        while (!computation->done.load(std::memory_order_acquire)) {
            send_progress();
            int found = 0;
            MPI_Iprobe(0, prime_tag, comm, &found, MPI_STATUS_IGNORE);
            if (found) {
                MPI_Recv(&prime, 1, MPI_UINT64_T, 0, prime_tag, comm, MPI_STATUS_IGNORE);
                send(ack);  // rank 0 sends nothing but a stop to a busy rank
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        send_progress();  // what the image reported after the last look, its end among it
        if (computation->message.size() > INT_MAX) {
            ByteWriter failed;
            failed.byte('E');
            failed.text("an image larger than 2 GB, more than one MPI message takes");
            send(failed.take());
        } else {
            send(computation->message);
        }
    }
}

} // namespace veldra::modular
