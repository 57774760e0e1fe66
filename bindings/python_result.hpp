// Bound functions whose results reach Python as MemoryError when memory runs out while they are
// converted.
//
// pybind11 reports any failed conversion of a return value as TypeError ("Unable to convert
// function return value to a Python type!"), with the MemoryError only as its cause, and as
// RuntimeError when it cannot allocate a list or a dict. A result wrapped in Converted is
// converted by the caster of the wrapped type, under the same name in signatures; when that
// fails because memory ran out, the MemoryError itself is raised.
#pragma once

#include <stdexcept>
#include <utility>

#include <pybind11/pybind11.h>

namespace veldra {

template <class T>
struct Converted {
    T value;
};

// The function f with its result wrapped in Converted; its parameters stay as they are.
template <class R, class... A>
auto converting(R (*f)(A...)) {
    return [f](A... args) { return Converted<R>{f(std::forward<A>(args)...)}; };
}

} // namespace veldra

namespace pybind11::detail {

template <class T>
struct type_caster<veldra::Converted<T>> {
    using Inner = make_caster<T>;
    static constexpr auto name = Inner::name;

    static handle cast(veldra::Converted<T>&& src, return_value_policy policy, handle parent) {
        handle result;
        try {
            result = Inner::cast(std::move(src.value), policy, parent);
        } catch (const std::runtime_error&) {
            if (memory_ran_out()) throw error_already_set();
            throw;
        }
        if (!result && memory_ran_out()) throw error_already_set();
        return result;
    }

private:
    static bool memory_ran_out() { return PyErr_ExceptionMatches(PyExc_MemoryError) != 0; }
};

} // namespace pybind11::detail
