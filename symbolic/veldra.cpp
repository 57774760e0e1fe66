// The module veldra: the elimination core over FlintPoly, exchanging FlintPoly objects.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <variant>
#include <vector>

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>
#include <pybind11/typing.h>

#include "../bindings/casters.hpp"

#include "../core/convert.hpp"
#include "../core/elimination.hpp"
#include "../core/select_equations.hpp"
#include "../bindings/guarded_functions.hpp"
#include "../bindings/python_result.hpp"
#include "flint_memory.hpp"
#include "flint_poly.hpp"
#include "flint_poly_caster.hpp"
#include "distinct_polys.hpp"

namespace py = pybind11;

namespace veldra::sym {
namespace {

using System = EquationSystem<FlintPoly>;
using Blocks = BlockList<FlintPoly>;
using Rows = RowList<FlintPoly>;

// A zero polynomial is no term of its equation and is dropped: kept, a zero pivot coefficient
// would silently wipe out the other equations of its block.
template <class Polys>
auto without_zero_terms(const Polys& polys) {
    return convert_coefficients(polys, [](const FlintPoly& coefficient) -> std::optional<FlintPoly> {
        if (is_zero(coefficient)) return std::nullopt;
        return coefficient;
    });
}

Blocks sym_ibps_to_blocks(const System& system) { return ibps_to_blocks(without_zero_terms(system)); }

System sym_replace_sint(IntegralId id, const System& system) {
    return replace_sint(id, without_zero_terms(system));
}

Rows sym_gauss_fwd_elim(const Blocks& blocked_ibps, bool verbose) {
    return gauss_fwd_elim(without_zero_terms(blocked_ibps), verbose);
}

Rows sym_gauss_bwd_elim(const Rows& fwd_ibps, bool verbose) {
    return gauss_bwd_elim(without_zero_terms(fwd_ibps), verbose);
}

Rows sym_solve_ibps(const System& ibps, bool verbose) {
    return solve_ibps(without_zero_terms(ibps), verbose);
}

// A point drawn from the seed, or from the system's source of randomness without one.
Mersenne61::Value random_point(std::optional<std::int64_t> seed) {
    std::uint64_t start;
    if (seed) {
        start = static_cast<std::uint64_t>(*seed);
    } else {
        std::random_device device;
        start = std::uint64_t{device()} << 32 | device();
    }
    return std::mt19937_64(start)() % Mersenne61::modulus;
}

// Selection on the system's image at a random x modulo 2^61 - 1.
std::vector<std::size_t> sym_select_equations(const DistinctPolySystem& ibps,
                                              const std::optional<std::vector<IntegralId>>& targets,
                                              std::optional<std::int64_t> seed) {
    return select_equations<Mersenne61>(image_mod<Mersenne61>(ibps, random_point(seed)), targets,
                                        [](const auto& entry) { return entry.value; });
}

// Base-16 text is exempt from Python's limit on the digits of int conversions. An int or list that
// Python cannot allocate raises Python's MemoryError, not pybind11's RuntimeError.
py::int_ to_python_int(const CoeffValue& value) {
    const auto* fits = std::get_if<std::int64_t>(&value);
    PyObject* number = fits != nullptr
                           ? PyLong_FromLongLong(*fits)
                           : PyLong_FromString(std::get<std::string>(value).c_str(), nullptr, 16);
    if (number == nullptr) throw py::error_already_set();
    return py::reinterpret_steal<py::int_>(number);
}

py::typing::List<py::int_> coeffs_to_python(const FlintPoly& poly) {
    auto coeffs = py::reinterpret_steal<py::typing::List<py::int_>>(PyList_New(0));
    if (!coeffs) throw py::error_already_set();
    for (const auto& value : get_coeffs(poly)) coeffs.append(to_python_int(value));
    return coeffs;
}

// Protocols 0 and 1 would build the state through the nearest base that Python can instantiate,
// pybind11's own base class, which cannot be; they take the reduction of protocol 2, which refuses
// FlintPoly as the others do.
py::object reduce_ex(py::handle self, int protocol) {
    const py::handle object_type(reinterpret_cast<PyObject*>(&PyBaseObject_Type));
    return object_type.attr("__reduce_ex__")(self, std::max(protocol, 2));
}

} // namespace
} // namespace veldra::sym

PYBIND11_MODULE(veldra, m) {
    using namespace veldra::sym;
    m.doc() = "Symbolic IBP solver";
    install_flint_memory_functions();

    py::class_<FlintPoly>(m, "FlintPoly")
        .def(py::init<>())
        .def(py::init<std::int32_t>())
        .def(py::init<const std::vector<std::int64_t>&>())
        .def("__repr__", veldra::converting(&to_string))
        .def("__str__", veldra::converting(&to_string))
        .def("get_coeffs", &coeffs_to_python,
             "Returns the coefficients of the polynomial as a list, where the index is the exponent")
        .def("__reduce_ex__", &reduce_ex);

    m.def("ibps_to_blocks", veldra::converting(&sym_ibps_to_blocks), "Groups IBP equations");
    m.def("replace_sint", veldra::converting(&sym_replace_sint),
          "Replaces variables in the system");
    m.def("gauss_fwd_elim", veldra::converting(&sym_gauss_fwd_elim), "Forward elimination of Gauss",
          py::arg("blocked_ibps"), py::arg("verbose") = true);
    m.def("gauss_bwd_elim", veldra::converting(&sym_gauss_bwd_elim), "Back substitution of Gauss",
          py::arg("fwd_ibps"), py::arg("verbose") = true);
    m.def("solve_ibps", veldra::converting(&sym_solve_ibps),
          "Performs the entire process of solving IBP equations", py::arg("ibps"),
          py::arg("verbose") = true);
    m.def("select_equations", &sym_select_equations,
          "Indices, ascending, of equations of ibps whose solution gives each target the row that "
          "solving all of them gives it. "
          "The system is evaluated at a random x modulo 2^61 - 1, drawn from seed when given. "
          "Without targets, a largest set of linearly independent equations",
          py::arg("ibps"), py::arg("targets") = py::none(), py::arg("seed") = py::none());
    veldra::guard_bound_functions(m);
}
