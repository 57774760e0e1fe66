// pybind11's class caster for FlintPoly, refusing an instance that holds no FlintPoly.
//
// FlintPoly.__new__(FlintPoly), or a subclass instance built without running the base __init__,
// is a Python object whose C++ value was never constructed. pybind11's own caster hands such an
// instance out as freshly allocated, uninitialised memory, so FLINT would read garbage. This
// caster refuses it like any other argument that does not convert, so the call fails with
// pybind11's standard TypeError; it serves arguments, self of the methods, and the elements and
// values of containers alike. Include it before FlintPoly is bound.
#pragma once

#include <utility>

#include <pybind11/pybind11.h>

#include "flint_poly.hpp"

namespace pybind11::detail {

template <>
class type_caster<veldra::sym::FlintPoly> : public type_caster_base<veldra::sym::FlintPoly> {
public:
    bool load(handle src, bool convert) {
        uninitialised_ = false;
        return load_impl<type_caster>(src, convert) && !uninitialised_;
    }

    // load_impl calls this for an instance of FlintPoly or of a Python subclass of it.
    void load_value(value_and_holder&& v_h) {
        if (!v_h.holder_constructed()) {
            uninitialised_ = true;
            return;
        }
        type_caster_base::load_value(std::move(v_h));
    }

private:
    bool uninitialised_ = false;
};

} // namespace pybind11::detail
