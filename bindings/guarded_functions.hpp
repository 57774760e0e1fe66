// Bound functions that no C++ exception can leave.
//
// pybind11's dispatcher turns the exceptions of a call into Python errors only while it converts
// the arguments, runs the function and converts its result. What it does after that can throw as
// well: building the TypeError that lists the signatures and the arguments (tens of MB for a long
// list) and registering the instance that __init__ made both allocate. Such an exception would
// leave the dispatcher into CPython, which ends the process. A guarded function runs the
// dispatcher and turns what escapes into the Python error that pybind11 gives it inside the call
// (MemoryError for std::bad_alloc).
#pragma once

#include <cstddef>

#include <pybind11/pybind11.h>

namespace veldra {
namespace guarded_detail {

namespace py = pybind11;

// cpp_function keeps its dispatcher protected.
struct Dispatcher : py::cpp_function {
    using py::cpp_function::dispatcher;
};

inline PyObject* guarded_dispatcher(PyObject* self, PyObject* const* args, std::size_t nargsf,
                                    PyObject* kwnames) {
    try {
        return Dispatcher::dispatcher(self, args, nargsf, kwnames);
    } catch (py::error_already_set& error) {
        error.restore();
    } catch (...) {
        py::detail::try_translate_exceptions();
    }
    return nullptr;
}

template <class F>
PyCFunction as_method(F* f) {
    return reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(f));
}

// Guards value when it is a function of this module that pybind11 dispatches, or a method
// wrapping one; the overloads of a name share the one function.
inline void guard(py::handle value) {
    const py::handle function = py::detail::get_function(value);
    if (!PyCFunction_Check(function.ptr())) return;
    PyMethodDef* definition = reinterpret_cast<PyCFunctionObject*>(function.ptr())->m_ml;
    if (definition->ml_meth != as_method(&Dispatcher::dispatcher)) return;
    definition->ml_meth = as_method(&guarded_dispatcher);
}

} // namespace guarded_detail

// Guards the functions of module m and the methods of its classes: call it once all are bound.
inline void guard_bound_functions(const pybind11::module_& m) {
    namespace py = pybind11;
    for (const auto item : py::reinterpret_borrow<py::dict>(PyModule_GetDict(m.ptr()))) {
        guarded_detail::guard(item.second);
        if (!PyType_Check(item.second.ptr())) continue;
        const auto members = py::reinterpret_borrow<py::dict>(
            reinterpret_cast<PyTypeObject*>(item.second.ptr())->tp_dict);
        for (const auto member : members) guarded_detail::guard(member.second);
    }
}

} // namespace veldra
