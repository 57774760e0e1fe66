// Telling Python how far a long call is: a callable, called (phase, done, total) with the GIL held,
// a few times a second at most, by the loops of the call (the core's report, see core/progress.hpp).
#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <string>
#include <utility>

#include <pybind11/pybind11.h>

namespace veldra {

// The least time between two calls of a hook within one phase.
inline constexpr std::chrono::milliseconds progress_interval{200};

// The callable that a module's solving functions report to, set by its _set_progress (None
// clears it). A strong reference behind a plain pointer, which nothing destroys after the
// interpreter has gone; each module that includes this has its own.
inline PyObject*& installed_progress_object() {
    static PyObject* callable = nullptr;
    return callable;
}

inline void set_progress(pybind11::object callable) {
    if (!callable.is_none() && !PyCallable_Check(callable.ptr()))
        throw pybind11::type_error("progress must be callable or None");
    PyObject*& installed = installed_progress_object();
    PyObject* old = installed;
    installed = callable.is_none() ? nullptr : callable.release().ptr();
    Py_XDECREF(old);
}

// Calls callable(phase, done, total) at the first report of each phase and at its last (done ==
// total), and in between once progress_interval has passed since the last call; does nothing for
// None. Runs the handlers of pending signals first, so that Ctrl-C stops a call that reports
// (a call that polls no signals otherwise). What the callable or a handler raises leaves the call.
class ProgressHook {
public:
    explicit ProgressHook(pybind11::object callable) : callable_(std::move(callable)) {
        if (callable_.is_none()) callable_ = pybind11::object();
    }

    // A hook to the module's installed callable, holding its own reference: a callable that
    // installs another while it runs stays alive until the call ends.
    static ProgressHook installed() {
        return ProgressHook(pybind11::reinterpret_borrow<pybind11::object>(installed_progress_object()));
    }

    explicit operator bool() const { return static_cast<bool>(callable_); }

    void operator()(const char* phase, std::size_t done, std::size_t total) const {
        if (!callable_) return;
        const bool same_phase = phase_ != nullptr && std::strcmp(phase, phase_) == 0;
        if (same_phase && done != total && Clock::now() - last_ < progress_interval) return;
        if (PyErr_CheckSignals() != 0) throw pybind11::error_already_set();
        callable_(phase, done, total);
        phase_ = phase;
        last_ = Clock::now();
    }

private:
    using Clock = std::chrono::steady_clock;
    pybind11::object callable_;
    mutable const char* phase_ = nullptr;
    mutable Clock::time_point last_{};
};

// The poll of a selection over total equations, called every interval equations: runs the
// handlers of pending signals and tells the installed hook ("selection", equations passed,
// total); done() tells it the end.
class SelectionPoll {
public:
    SelectionPoll(std::size_t total, std::size_t interval) : total_(total), interval_(interval) {}

    void operator()() const {
        if (!hook_) {
            if (PyErr_CheckSignals() != 0) throw pybind11::error_already_set();
            return;
        }
        hook_("selection", std::min(polls_++ * interval_, total_), total_);
    }

    void done() const { hook_("selection", total_, total_); }

private:
    ProgressHook hook_ = ProgressHook::installed();
    std::size_t total_, interval_;
    mutable std::size_t polls_ = 0;
};

// Binds m._set_progress(callable): what the module's long calls, named in calls, report to from
// now on.
inline void bind_set_progress(pybind11::module_& m, const std::string& calls) {
    m.def("_set_progress", &set_progress,
          ("Installs callable(phase, done, total), which " + calls +
           " call a few times a second at most while they run, at the start and the end of each "
           "phase too (None removes it); Ctrl-C then stops those calls where they report").c_str(),
          pybind11::arg("progress").none(true));
}

} // namespace veldra
