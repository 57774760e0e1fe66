// Tasks on several threads, the calling thread left to report how far they are.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace veldra {

struct NoThreadEnd {
    void operator()() const {}
};

// Runs n tasks on `threads` threads of their own. Under one lock, take() gives a thread the
// index of its next task, or none while no task can start yet, and finished(i) is told when
// task i is done (it may make others ready); work(i) runs outside the lock, so it must be safe
// for different tasks at once. Meanwhile the calling thread calls report(done) every 0.1 s or
// so with the tasks done. What report throws stops the threads after their current tasks and
// leaves the call; so does the first exception of a task, once the threads have stopped. Each
// thread calls at_end() last (end_thread of the coefficient kind: a library's caches of the thread).
template <class Take, class Work, class Finished, class Report, class AtEnd = NoThreadEnd>
void run_tasks(std::size_t n, std::size_t threads, const Take& take, const Work& work, const Finished& finished,
               const Report& report, const AtEnd& at_end = {}) {
    std::mutex mutex;
    // changed wakes the threads when tasks may have become ready; over, the calling thread when
    // all are done or the threads stop, so that it wakes for its reports alone otherwise.
    std::condition_variable changed, over;
    std::size_t done = 0;
    bool stop = false;
    std::exception_ptr failure;
    auto serve = [&] {
        std::unique_lock lock(mutex);
        for (;;) {
            std::optional<std::size_t> task;
            changed.wait(lock, [&] { return stop || done == n || (task = take()); });
            if (!task) return;
            lock.unlock();
            try {
                work(*task);
            } catch (...) {
                lock.lock();
                if (!failure) failure = std::current_exception();
                stop = true;
                changed.notify_all();
                over.notify_all();
                return;
            }
            lock.lock();
            ++done;
            finished(*task);
            changed.notify_all();
            if (done == n) over.notify_all();
        }
    };
    auto run = [&] {
        serve();
        at_end();
    };
    std::vector<std::thread> workers;
    workers.reserve(threads);
    auto finish = [&] {
        {
            std::lock_guard lock(mutex);
            stop = true;
        }
        changed.notify_all();
        for (std::thread& worker : workers) worker.join();
    };
    try {
        for (std::size_t t = 0; t < threads; ++t) workers.emplace_back(run);
        std::unique_lock lock(mutex);
        while (!stop && done < n) {
            over.wait_for(lock, std::chrono::milliseconds(100), [&] { return stop || done == n; });
            const std::size_t now = done;
            lock.unlock();
            report(now);
            lock.lock();
        }
    } catch (...) {
        finish();
        throw;
    }
    finish();
    if (failure) std::rethrow_exception(failure);
}

// Calls work(i) for every i in [0, n), on `threads` threads taking the indices in ascending
// order, or on the calling thread alone when threads is 1; report(done) as run_tasks calls it,
// and once more with n at the end; at_end as run_tasks calls it.
template <class Work, class Report, class AtEnd = NoThreadEnd>
void parallel_for(std::size_t n, std::size_t threads, const Work& work, const Report& report,
                  const AtEnd& at_end = {}) {
    if (threads <= 1 || n <= 1) {
        for (std::size_t i = 0; i < n; ++i) {
            work(i);
            report(i + 1);
        }
        if (n == 0) report(0);
        return;
    }
    std::size_t next = 0;
    run_tasks(n, threads, [&]() -> std::optional<std::size_t> {
        if (next == n) return std::nullopt;
        return next++;
    }, work, [](std::size_t) {}, report, at_end);
    report(n);
}

} // namespace veldra
