// pybind11's class caster for a bound C++ value, refusing an instance that holds no value.
//
// T.__new__(T), or a subclass instance built without running the base __init__, is a Python
// object whose C++ value was never constructed. pybind11's own caster hands such an instance out
// as freshly allocated, uninitialised memory, so the value's library would read garbage. This
// caster refuses it like any other argument that does not convert, so the call fails with
// pybind11's standard TypeError; it serves arguments, self of the methods, and the elements and
// values of containers alike. A module specialises type_caster<T> as a class derived from
// InitialisedCaster<T> before it binds T.
#pragma once

#include <utility>

#include <pybind11/pybind11.h>

namespace veldra::bindings {

template <class T>
class InitialisedCaster : public pybind11::detail::type_caster_base<T> {
public:
    bool load(pybind11::handle src, bool convert) {
        uninitialised_ = false;
        return this->template load_impl<pybind11::detail::type_caster<T>>(src, convert) && !uninitialised_;
    }

    // load_impl calls this for an instance of T or of a Python subclass of it.
    void load_value(pybind11::detail::value_and_holder&& v_h) {
        if (!v_h.holder_constructed()) {
            uninitialised_ = true;
            return;
        }
        pybind11::detail::type_caster_base<T>::load_value(std::move(v_h));
    }

private:
    bool uninitialised_ = false;
};

} // namespace veldra::bindings
