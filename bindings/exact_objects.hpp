// Reading Python objects of the exact built-in types straight through the C API, for the fast
// paths of the conversions: no Python code runs, so nothing can change the objects meanwhile.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>

#include <Python.h>

namespace veldra::bindings {

// An int (not a subclass such as bool) in the 32-bit range.
inline bool read_int(PyObject* object, std::int32_t& value) {
    if (!PyLong_CheckExact(object)) return false;
    const auto* whole_number = reinterpret_cast<const PyLongObject*>(object);
    if (PyUnstable_Long_IsCompact(whole_number)) {  // |value| < 2^30: read without a call
        value = static_cast<std::int32_t>(PyUnstable_Long_CompactValue(whole_number));
        return true;
    }
    int overflow = 0;
    const long whole = PyLong_AsLongAndOverflow(object, &overflow);
    if (overflow != 0 || whole < std::numeric_limits<std::int32_t>::min() ||
        whole > std::numeric_limits<std::int32_t>::max())
        return false;
    value = static_cast<std::int32_t>(whole);
    return true;
}

// A list or a tuple, not a subclass of either: its items.
inline std::span<PyObject* const> items_of(PyObject* object) {
    if (PyList_CheckExact(object)) return {PySequence_Fast_ITEMS(object), static_cast<std::size_t>(PyList_GET_SIZE(object))};
    if (PyTuple_CheckExact(object)) return {PySequence_Fast_ITEMS(object), static_cast<std::size_t>(PyTuple_GET_SIZE(object))};
    return {};
}

inline bool is_list_or_tuple(PyObject* object) { return PyList_CheckExact(object) || PyTuple_CheckExact(object); }

} // namespace veldra::bindings
