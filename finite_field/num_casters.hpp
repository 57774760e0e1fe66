// Python values to and from the flat form of veldra_num's arguments and results.
//
// A list or tuple of dicts, blocks or rows whose every key and value is an int in the 32-bit
// range is read straight from the objects. Any other value goes through pybind11's conversion of
// the int-form containers, so that every value accepted, and every error, stays that conversion's.
// The straight read runs no Python code, so nothing can change the objects while it reads them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <span>
#include <utility>
#include <vector>

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include "../bindings/casters.hpp"
#include "../bindings/exact_objects.hpp"
#include "flat_system.hpp"

namespace veldra::ff {

namespace py = pybind11;

// The containers of the int form, as pybind11 converts them.
using IntEquation = std::map<IntegralId, std::int32_t>;
using IntSystem = std::vector<IntEquation>;
using IntBlock = std::pair<IntegralId, IntSystem>;
using IntRow = std::pair<IntegralId, IntEquation>;

namespace exact {

using bindings::is_list_or_tuple;
using bindings::items_of;
using bindings::read_int;

inline bool read_equation(PyObject* object, FlatSystem& system) {
    if (!PyDict_CheckExact(object)) return false;
    const std::size_t from = system.entries.size();
    Py_ssize_t position = 0;
    PyObject* key;
    PyObject* value;
    while (PyDict_Next(object, &position, &key, &value)) {
        std::int32_t id, coefficient;
        if (!read_int(key, id) || !read_int(value, coefficient)) return false;
        append_reduced(system.entries, id, coefficient);
    }
    sort_equation(system.entries, from);
    system.close_equation();
    return true;
}

// Appends the equations of a list or tuple of dicts.
inline bool read_equations(PyObject* object, FlatSystem& system) {
    if (!is_list_or_tuple(object)) return false;
    for (PyObject* equation : items_of(object))
        if (!read_equation(equation, system)) return false;
    return true;
}

// A whole system, its storage sized up front: every page that growth copies through costs a fault
// on first touch.
inline bool read_system(PyObject* object, FlatSystem& system) {
    if (!is_list_or_tuple(object)) return false;
    std::size_t entries = 0;
    for (PyObject* equation : items_of(object)) {
        if (!PyDict_CheckExact(equation)) return false;
        entries += static_cast<std::size_t>(PyDict_GET_SIZE(equation));
    }
    system.entries.reserve(entries);
    system.starts.reserve(items_of(object).size() + 1);
    return read_equations(object, system);
}

// A pair given as a list or tuple of two items.
inline bool read_pair(PyObject* object, std::int32_t& first, PyObject*& second) {
    const auto items = items_of(object);
    if (!is_list_or_tuple(object) || items.size() != 2 || !read_int(items[0], first)) return false;
    second = items[1];
    return true;
}

inline bool read_blocks(PyObject* object, FlatBlocks& blocks) {
    if (!is_list_or_tuple(object)) return false;
    for (PyObject* block : items_of(object)) {
        std::int32_t key;
        PyObject* equations;
        if (!read_pair(block, key, equations) || !read_equations(equations, blocks.equations)) return false;
        blocks.keys.push_back(key);
        blocks.block_starts.push_back(blocks.equations.size());
    }
    return true;
}

inline bool read_rows(PyObject* object, FlatRows& rows) {
    if (!is_list_or_tuple(object)) return false;
    for (PyObject* row : items_of(object)) {
        std::int32_t pivot;
        PyObject* equation;
        if (!read_pair(row, pivot, equation) || !read_equation(equation, rows.equations)) return false;
        rows.pivots.push_back(pivot);
    }
    return true;
}

} // namespace exact

namespace general {

inline void append_equation(FlatSystem& system, const IntEquation& equation) {
    for (const auto& [id, coefficient] : equation) append_reduced(system.entries, id, coefficient);
    system.close_equation();
}

inline FlatSystem to_flat(const IntSystem& equations) {
    FlatSystem system;
    for (const auto& equation : equations) append_equation(system, equation);
    return system;
}

inline FlatBlocks to_flat(const std::vector<IntBlock>& list) {
    FlatBlocks blocks;
    for (const auto& [key, equations] : list) {
        for (const auto& equation : equations) append_equation(blocks.equations, equation);
        blocks.keys.push_back(key);
        blocks.block_starts.push_back(blocks.equations.size());
    }
    return blocks;
}

inline FlatRows to_flat(const std::vector<IntRow>& list) {
    FlatRows rows;
    for (const auto& [pivot, equation] : list) {
        append_equation(rows.equations, equation);
        rows.pivots.push_back(pivot);
    }
    return rows;
}

} // namespace general

namespace to_python {

// Python ints for the values that a result holds, made once per value: results repeat a few ids
// and coefficients many times. A direct-mapped table; a value that meets another in its slot
// replaces it.
class IntCache {
public:
    // Room for about `expected` values, at most `most`, a power of two.
    IntCache(std::size_t expected, std::size_t most) {
        std::size_t size = 64;
        while (size < 2 * expected && size < most) size *= 2;
        slots_.resize(size);
    }
    IntCache(const IntCache&) = delete;
    IntCache& operator=(const IntCache&) = delete;
    ~IntCache() {
        for (Slot& slot : slots_) Py_XDECREF(slot.object);
    }

    // An int of the value, borrowed from the cache until the next call.
    PyObject* get(std::int32_t value) {
        Slot& slot = slots_[static_cast<std::uint32_t>(value) & (slots_.size() - 1)];
        if (slot.object == nullptr || slot.value != value) {
            PyObject* object = PyLong_FromLong(value);
            if (object == nullptr) throw py::error_already_set();
            Py_XDECREF(slot.object);
            slot = {value, object};
        }
        return slot.object;
    }

private:
    struct Slot {
        std::int32_t value = 0;
        PyObject* object = nullptr;
    };
    std::vector<Slot> slots_;
};

// Keeps the cyclic garbage collector from running while a result is built: it holds no cycles,
// and each of its lists and tuples would otherwise count towards collections that walk every
// object of the process, the ever larger result among them.
class CollectorPause {
public:
    CollectorPause() : was_enabled_(PyGC_Disable() != 0) {}
    CollectorPause(const CollectorPause&) = delete;
    CollectorPause& operator=(const CollectorPause&) = delete;
    ~CollectorPause() {
        if (was_enabled_) PyGC_Enable();
    }

private:
    bool was_enabled_;
};

// Builds the Python objects of a result; ids and coefficients each have their own cache.
class Builder {
public:
    // Ids repeat across equations far more than coefficients do, so they get the larger table.
    explicit Builder(std::size_t entries) : ids_(entries, std::size_t{1} << 16), values_(entries, std::size_t{1} << 12) {}

    py::object dict_of(std::span<const Entry> equation) {
        // Sized up front: growing a dict entry by entry reallocates its table.
        auto dict = steal(_PyDict_NewPresized(static_cast<Py_ssize_t>(equation.size())));
        for (const Entry& entry : equation) {
            // The two caches are apart, so fetching the value cannot evict the key.
            if (_PyDict_SetItem_KnownHash(dict.ptr(), ids_.get(entry.id), values_.get(entry.value.value),
                                          hash_of(entry.id)) != 0)
                throw py::error_already_set();
        }
        return dict;
    }

    // A new list of count items made by item(k).
    template <class Item>
    py::object list_of(std::size_t count, const Item& item) {
        auto list = steal(PyList_New(static_cast<Py_ssize_t>(count)));
        for (std::size_t k = 0; k < count; ++k)
            PyList_SET_ITEM(list.ptr(), static_cast<Py_ssize_t>(k), item(k).release().ptr());
        return list;
    }

    py::object pair_of(IntegralId first, py::object second) {
        auto key = py::reinterpret_borrow<py::object>(ids_.get(first));
        auto tuple = steal(PyTuple_New(2));
        PyTuple_SET_ITEM(tuple.ptr(), 0, key.release().ptr());
        PyTuple_SET_ITEM(tuple.ptr(), 1, second.release().ptr());
        return tuple;
    }

    py::object system_list(const FlatSystem& system) {
        return list_of(system.size(), [&](std::size_t k) { return dict_of(system[k]); });
    }

private:
    // Python's hash of an int of this range: the int itself, but -1, which stands for an error.
    static Py_hash_t hash_of(IntegralId id) { return id == -1 ? -2 : id; }

    static py::object steal(PyObject* object) {
        if (object == nullptr) throw py::error_already_set();
        return py::reinterpret_steal<py::object>(object);
    }

    CollectorPause pause_;
    IntCache ids_;
    IntCache values_;
};

} // namespace to_python

// Reads src into value: straight when it has the exact form, otherwise through pybind11's
// conversion of General, then flattened.
template <class General, class Flat, class ReadExact>
bool load_flat(py::handle src, bool convert, Flat& value, const ReadExact& read_exact) {
    Flat exact;
    if (read_exact(src.ptr(), exact)) {
        value = std::move(exact);
        return true;
    }
    py::detail::make_caster<General> caster;
    if (!caster.load(src, convert)) return false;
    value = general::to_flat(py::detail::cast_op<const General&>(caster));
    return true;
}

} // namespace veldra::ff

namespace pybind11::detail {

template <>
struct type_caster<veldra::ff::FlatSystem> {
    PYBIND11_TYPE_CASTER(veldra::ff::FlatSystem, make_caster<veldra::ff::IntSystem>::name);

    bool load(handle src, bool convert) {
        return veldra::ff::load_flat<veldra::ff::IntSystem>(src, convert, value, veldra::ff::exact::read_system);
    }

    static handle cast(const veldra::ff::FlatSystem& system, return_value_policy, handle) {
        return veldra::ff::to_python::Builder(system.entries.size()).system_list(system).release();
    }
};

template <>
struct type_caster<veldra::ff::GroupedSystem> {
    PYBIND11_TYPE_CASTER(veldra::ff::GroupedSystem, make_caster<std::vector<veldra::ff::IntBlock>>::name);

    static handle cast(const veldra::ff::GroupedSystem& grouped, return_value_policy, handle) {
        const auto& [system, grouping] = grouped;
        const auto& order = grouping.order;
        veldra::ff::to_python::Builder build(system.entries.size());
        // The order jumps about the system, so the equations a few places ahead are fetched early,
        // their starts before their entries: building a dict is quicker than a read from memory.
        const auto equation = [&](std::size_t i) {
            if (i + 8 < order.size()) __builtin_prefetch(&system.starts[order[i + 8]]);
            if (i + 4 < order.size()) __builtin_prefetch(system.entries.data() + system.starts[order[i + 4]]);
            return build.dict_of(system[order[i]]);
        };
        const auto block = [&](std::size_t b) {
            const std::size_t begin = grouping.block_starts[b];
            return build.list_of(grouping.block_starts[b + 1] - begin, [&](std::size_t i) { return equation(begin + i); });
        };
        return build.list_of(grouping.keys.size(), [&](std::size_t b) { return build.pair_of(grouping.keys[b], block(b)); })
            .release();
    }
};

template <>
struct type_caster<veldra::ff::FlatBlocks> {
    PYBIND11_TYPE_CASTER(veldra::ff::FlatBlocks, make_caster<std::vector<veldra::ff::IntBlock>>::name);

    bool load(handle src, bool convert) {
        return veldra::ff::load_flat<std::vector<veldra::ff::IntBlock>>(src, convert, value,
                                                                         veldra::ff::exact::read_blocks);
    }
};

template <>
struct type_caster<veldra::ff::FlatRows> {
    PYBIND11_TYPE_CASTER(veldra::ff::FlatRows, make_caster<std::vector<veldra::ff::IntRow>>::name);

    bool load(handle src, bool convert) {
        return veldra::ff::load_flat<std::vector<veldra::ff::IntRow>>(src, convert, value, veldra::ff::exact::read_rows);
    }

    static handle cast(const veldra::ff::FlatRows& rows, return_value_policy, handle) {
        veldra::ff::to_python::Builder build(rows.equations.entries.size());
        return build
            .list_of(rows.pivots.size(),
                     [&](std::size_t k) { return build.pair_of(rows.pivots[k], build.dict_of(rows.equations[k])); })
            .release();
    }
};

} // namespace pybind11::detail
