// Workers as child processes of this one, forked once the system is read (they share its pages
// until they write them), each talking to the parent through two pipes: primes in, messages
// (image_message) out, a message preceded by its length.
#pragma once

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <poll.h>
#include <sys/resource.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include "parallel_solve.hpp"

namespace veldra::modular {

namespace pipes {

// false at the end of the file before any byte; throws at one in the middle.
inline bool read_all(int fd, void* data, std::size_t size) {
    auto* bytes = static_cast<char*>(data);
    std::size_t done = 0;
    while (done < size) {
        const ssize_t got = ::read(fd, bytes + done, size - done);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) throw std::runtime_error(std::string("reading from a worker: ") + std::strerror(errno));
        if (got == 0) {
            if (done == 0) return false;
            throw std::runtime_error("a worker's message was cut short");
        }
        done += static_cast<std::size_t>(got);
    }
    return true;
}

inline bool write_all(int fd, const void* data, std::size_t size) {
    const auto* bytes = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t put = ::write(fd, bytes, size);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return false;
        bytes += put;
        size -= static_cast<std::size_t>(put);
    }
    return true;
}

} // namespace pipes

class ForkWorkers : public Workers {
public:
    // Forks count children that compute images of ibps, whose polynomials have the variables names,
    // of the rows of keep's pivots when given, each on `threads` threads (image_message); with
    // report, they send progress messages while they do.
    ForkWorkers(const EquationSystem<MultiPoly>& ibps, const std::vector<std::string>& names,
                std::size_t count, const std::vector<IntegralId>* keep = nullptr, bool report = false,
                std::size_t threads = 1) {
        std::fflush(nullptr);  // nothing buffered is written twice
        // A child that ends early makes a write to it fail, not this process end.
        std::signal(SIGPIPE, SIG_IGN);
        for (std::size_t w = 0; w < count; ++w) {
            int to_child[2], from_child[2];
            if (::pipe(to_child) != 0 || ::pipe(from_child) != 0) {
                finish();
                throw std::runtime_error(std::string("cannot make a pipe: ") + std::strerror(errno));
            }
            const pid_t pid = ::fork();
            if (pid < 0) {
                finish();
                throw std::runtime_error(std::string("cannot start a worker process: ") + std::strerror(errno));
            }
            if (pid == 0) {
                ::close(to_child[1]);
                ::close(from_child[0]);
                for (const Child& other : children_) {
                    ::close(other.to);
                    ::close(other.from);
                }
                serve(ibps, names, keep, report, threads, to_child[0], from_child[1]);
            }
            ::close(to_child[0]);
            ::close(from_child[1]);
            children_.push_back({pid, to_child[1], from_child[0], false});
        }
    }
    ~ForkWorkers() override { finish(); }

    std::size_t size() const override { return children_.size(); }

    void assign(std::size_t worker, mp_limb_t prime) override {
        const std::uint64_t value = prime;
        if (!pipes::write_all(children_[worker].to, &value, sizeof value)) throw ended(worker);
        children_[worker].busy = true;
    }

    std::pair<std::size_t, std::string> receive() override {
        std::vector<pollfd> fds;
        std::vector<std::size_t> which;
        for (std::size_t w = 0; w < children_.size(); ++w)
            if (children_[w].busy) {
                fds.push_back({children_[w].from, POLLIN, 0});
                which.push_back(w);
            }
        if (fds.empty()) throw std::logic_error("no worker is busy");
        while (::poll(fds.data(), fds.size(), -1) < 0)
            if (errno != EINTR) throw std::runtime_error(std::string("waiting for the workers: ") + std::strerror(errno));
        for (std::size_t k = 0; k < fds.size(); ++k) {
            if (fds[k].revents == 0) continue;
            const std::size_t w = which[k];
            std::uint64_t length = 0;
            if (!pipes::read_all(children_[w].from, &length, sizeof length)) throw ended(w);
            std::string message(length, '\0');
            if (!pipes::read_all(children_[w].from, message.data(), length)) throw ended(w);
            if (!is_progress(message)) children_[w].busy = false;
            return {w, std::move(message)};
        }
        throw std::logic_error("poll woke for no worker");
    }

    // Idle children end at the end of their input; busy ones are computing an image that is not
    // needed and are killed.
    void finish() override {
        for (Child& child : children_) {
            if (child.to >= 0) ::close(child.to);
            if (child.busy && child.pid > 0) ::kill(child.pid, SIGKILL);
            child.to = -1;
        }
        for (Child& child : children_) {
            if (child.from >= 0) ::close(child.from);
            child.from = -1;
            if (child.pid > 0)
                while (::waitpid(child.pid, nullptr, 0) < 0 && errno == EINTR) {
                }
            child.pid = -1;
        }
    }

private:
    struct Child {
        pid_t pid;
        int to, from;
        bool busy;
    };

    [[noreturn]] static void serve(const EquationSystem<MultiPoly>& ibps, const std::vector<std::string>& names,
                                   const std::vector<IntegralId>* keep, bool report, std::size_t threads,
                                   int in, int out) {
        std::uint64_t prime = 0;
        auto send = [out](const std::string& message) {
            const std::uint64_t length = message.size();
            return pipes::write_all(out, &length, sizeof length) &&
                   pipes::write_all(out, message.data(), length);
        };
        ImageReport progress;
        if (report)
            progress = [&](const char* phase, std::size_t done, std::size_t total) {
                // A parent that is gone finds out from the image's message.
                send(progress_message(prime, phase, done, total));
            };
        try {
            while (pipes::read_all(in, &prime, sizeof prime) && prime != 0)
                if (!send(image_message(ibps, names, prime, keep, progress, threads))) break;
        } catch (...) {
            ::_exit(1);
        }
        ::_exit(0);  // no destructors and no atexit handlers of the parent's objects
    }

    std::runtime_error ended(std::size_t worker) {
        int status = 0;
        const pid_t pid = children_[worker].pid;
        children_[worker].busy = false;
        std::string how = "ended without its image";
        if (pid > 0 && ::waitpid(pid, &status, 0) == pid) {
            children_[worker].pid = -1;
            if (WIFSIGNALED(status))
                how += " (killed by signal " + std::to_string(WTERMSIG(status)) +
                       (WTERMSIG(status) == SIGKILL ? ", perhaps for lack of memory)" : ")");
            else if (WIFEXITED(status))
                how += " (exit status " + std::to_string(WEXITSTATUS(status)) + ")";
        }
        return std::runtime_error("a worker process " + how);
    }

    std::vector<Child> children_;
};

} // namespace veldra::modular
