// Conversions that both modules use in place of pybind11's own for ints and mappings. They accept
// the same values with the same signatures, with two differences that keep a call exact and safe:
// - a number that is not an int is taken only when int() of it is exact (Fraction(4, 2), not
//   Fraction(3, 2)); an int or an object with __index__ converts as before;
// - a dict is read from a snapshot of its items, so Python code that runs while a key or value
//   converts (__index__, __int__, __eq__) cannot free an item under the conversion.
// Include this header right after pybind11's, before anything instantiates the casters.
#pragma once

#include <cstdint>
#include <map>
#include <type_traits>

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

namespace veldra::bindings {

namespace py = pybind11;

// True when a and b compare equal; an error in the comparison counts as unequal.
inline bool equal_values(py::handle a, py::handle b) {
    const int equal = PyObject_RichCompareBool(a.ptr(), b.ptr(), Py_EQ);
    if (equal < 0) PyErr_Clear();
    return equal == 1;
}

// A signed integer no wider than long, as pybind11 converts it, but a number converted through
// int() must keep its value.
template <class T>
struct ExactIntCaster {
    static_assert(std::is_integral_v<T> && std::is_signed_v<T> && sizeof(T) <= sizeof(long));

    bool load(py::handle src, bool convert) {
        if (!src) return false;
        PyObject* object = src.ptr();
        if (PyFloat_Check(object) || !(convert || PyLong_Check(object) || PyIndex_Check(object))) return false;
        const long whole = PyLong_AsLong(object);
        if (whole == -1 && PyErr_Occurred()) {
            PyErr_Clear();
            if (!convert || PyNumber_Check(object) == 0) return false;
            auto number = py::reinterpret_steal<py::object>(PyNumber_Long(object));
            PyErr_Clear();
            if (!number || !equal_values(number, src)) return false;
            return load(number, false);
        }
        if (whole != static_cast<long>(static_cast<T>(whole))) return false;
        value = static_cast<T>(whole);
        return true;
    }

    static py::handle cast(T src, py::return_value_policy, py::handle) { return PyLong_FromLong(src); }

    PYBIND11_TYPE_CASTER(T, py::detail::io_name("typing.SupportsInt | typing.SupportsIndex", "int"));
};

// pybind11's mapping conversion, reading a dict through a list of its items that holds strong
// references.
template <class Map, class Key, class Value>
struct SnapshotMapCaster : py::detail::map_caster<Map, Key, Value> {
    using Base = py::detail::map_caster<Map, Key, Value>;

    bool load(py::handle src, bool convert) {
        if (!PyDict_Check(src.ptr())) return Base::load(src, convert);
        auto items = py::reinterpret_steal<py::list>(PyDict_Items(src.ptr()));
        if (!items) throw py::error_already_set();
        this->value.clear();
        for (py::handle item : items) {
            py::detail::make_caster<Key> key;
            py::detail::make_caster<Value> value;
            if (!key.load(PyTuple_GET_ITEM(item.ptr(), 0), convert) ||
                !value.load(PyTuple_GET_ITEM(item.ptr(), 1), convert))
                return false;
            this->value.emplace(py::detail::cast_op<Key&&>(std::move(key)),
                                py::detail::cast_op<Value&&>(std::move(value)));
        }
        return true;
    }
};

} // namespace veldra::bindings

namespace pybind11::detail {

template <>
class type_caster<std::int32_t> : public veldra::bindings::ExactIntCaster<std::int32_t> {};

template <>
class type_caster<std::int64_t> : public veldra::bindings::ExactIntCaster<std::int64_t> {};

template <class Value, class Compare, class Alloc>
struct type_caster<std::map<std::int32_t, Value, Compare, Alloc>>
    : veldra::bindings::SnapshotMapCaster<std::map<std::int32_t, Value, Compare, Alloc>, std::int32_t, Value> {};

} // namespace pybind11::detail
