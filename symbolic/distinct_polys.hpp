// A system of polynomial equations (FlintPoly or MultiPoly) read with each distinct polynomial
// object kept once, for the functions that only evaluate the coefficients: generated systems
// share a few dozen polynomial objects among millions of entries.
//
// A list or tuple of dicts whose keys are ints in the 32-bit range and whose values are instances
// of the polynomial class (not of a subclass) is read straight from the objects, copying each
// polynomial object once. Any other value goes through pybind11's conversion of a system, so that
// every value accepted, and every error, stays that conversion's.
#pragma once

#include <algorithm>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include <flint/fmpz.h>
#include <flint/fmpz_poly.h>

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include "../core/containers.hpp"
#include "../core/flat_equations.hpp"
#include "../bindings/exact_objects.hpp"
#include "flint_poly.hpp"
#include "flint_poly_caster.hpp"

namespace veldra::sym {

// Equation k's entries are equations[k], ids ascending, each value an index into polys.
template <class Poly>
struct DistinctPolySystem {
    std::vector<Poly> polys;
    FlatEquations<std::uint32_t> equations;
};

// The value of the polynomial at x = point modulo modulus, point < modulus.
inline std::uint64_t evaluate_mod(const FlintPoly& poly, std::uint64_t point, std::uint64_t modulus) {
    return fmpz_poly_evaluate_mod(poly.get(), point, modulus);
}

// The system at point modulo modulus, entries whose value vanishes there left out; the
// polynomial kind's evaluate_mod(poly, point, modulus) gives each value.
template <class Poly, class Point>
FlatEquations<std::uint64_t> image_mod(const DistinctPolySystem<Poly>& system, const Point& point,
                                       std::uint64_t modulus) {
    std::vector<std::uint64_t> values;
    values.reserve(system.polys.size());
    for (const Poly& poly : system.polys) values.push_back(evaluate_mod(poly, point, modulus));

    FlatEquations<std::uint64_t> image;
    image.entries.reserve(system.equations.entries.size());
    for (std::size_t k = 0; k < system.equations.size(); ++k) {
        for (const auto& [id, index] : system.equations[k])
            if (values[index] != 0) image.entries.push_back({id, values[index]});
        image.close_equation();
    }
    return image;
}

namespace distinct {

namespace py = pybind11;

// Reads the exact form; runs no Python code, so nothing can change the objects meanwhile.
template <class Poly>
class ExactReader {
public:
    explicit ExactReader(DistinctPolySystem<Poly>& system)
        : system_(system), poly_type_(py::detail::get_type_info(typeid(Poly))->type) {}

    bool read_system(PyObject* object) {
        if (!bindings::is_list_or_tuple(object)) return false;
        for (PyObject* equation : bindings::items_of(object))
            if (!read_equation(equation)) return false;
        return true;
    }

private:
    bool read_equation(PyObject* object) {
        if (!PyDict_CheckExact(object)) return false;
        auto& entries = system_.equations.entries;
        const std::size_t from = entries.size();
        Py_ssize_t position = 0;
        PyObject* key;
        PyObject* value;
        while (PyDict_Next(object, &position, &key, &value)) {
            IntegralId id;
            std::uint32_t index;
            if (!bindings::read_int(key, id) || !read_poly(value, index)) return false;
            entries.push_back({id, index});
        }
        std::sort(entries.begin() + static_cast<std::ptrdiff_t>(from), entries.end(),
                  [](const auto& a, const auto& b) { return a.id < b.id; });
        system_.equations.close_equation();
        return true;
    }

    bool read_poly(PyObject* object, std::uint32_t& index) {
        if (Py_TYPE(object) != poly_type_) return false;
        const auto [known, added] = index_of_.try_emplace(object, static_cast<std::uint32_t>(system_.polys.size()));
        if (added) {
            // The caster refuses an instance whose polynomial was never constructed.
            py::detail::make_caster<Poly> caster;
            if (!caster.load(object, false)) {
                index_of_.erase(known);
                return false;
            }
            system_.polys.push_back(py::detail::cast_op<const Poly&>(caster));
        }
        index = known->second;
        return true;
    }

    DistinctPolySystem<Poly>& system_;
    PyTypeObject* poly_type_;
    std::unordered_map<PyObject*, std::uint32_t> index_of_;
};

} // namespace distinct

} // namespace veldra::sym

namespace pybind11::detail {

template <class Poly>
struct type_caster<veldra::sym::DistinctPolySystem<Poly>> {
    using System = veldra::EquationSystem<Poly>;
    PYBIND11_TYPE_CASTER(veldra::sym::DistinctPolySystem<Poly>, make_caster<System>::name);

    bool load(handle src, bool convert) {
        veldra::sym::DistinctPolySystem<Poly> exact;
        if (veldra::sym::distinct::ExactReader<Poly>(exact).read_system(src.ptr())) {
            value = std::move(exact);
            return true;
        }
        make_caster<System> caster;
        if (!caster.load(src, convert)) return false;
        value = {};
        for (const auto& equation : cast_op<const System&>(caster)) {
            for (const auto& [id, poly] : equation) {
                value.equations.entries.push_back({id, static_cast<std::uint32_t>(value.polys.size())});
                value.polys.push_back(poly);
            }
            value.equations.close_equation();
        }
        return true;
    }
};

} // namespace pybind11::detail
