// Letting Ctrl-C stop a long call that holds the GIL.
#pragma once

#include <pybind11/pybind11.h>

namespace veldra {

// Runs the Python handlers of signals that arrived meanwhile, and raises what one raises
// (KeyboardInterrupt for Ctrl-C under the default handler). Needs the GIL.
struct CheckSignals {
    void operator()() const {
        if (PyErr_CheckSignals() != 0) throw pybind11::error_already_set();
    }
};

} // namespace veldra
