// The module veldra: the elimination core over FlintPoly, exchanging FlintPoly objects.
#include <cstdint>
#include <optional>
#include <vector>

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>
#include <pybind11/typing.h>

#include "../bindings/casters.hpp"

#include "../core/convert.hpp"
#include "../core/elimination.hpp"
#include "../core/select_equations.hpp"
#include "../bindings/guarded_functions.hpp"
#include "../bindings/progress_hook.hpp"
#include "../bindings/signals.hpp"
#include "../bindings/python_result.hpp"
#include "flint_memory.hpp"
#include "flint_poly.hpp"
#include "flint_poly_caster.hpp"
#include "distinct_polys.hpp"
#include "poly_module.hpp"

namespace py = pybind11;

namespace veldra::sym {
namespace {

using System = EquationSystem<FlintPoly>;
using Blocks = BlockList<FlintPoly>;
using Rows = RowList<FlintPoly>;

// The system goes through without_zero_terms before it is grouped, so the core never works on the
// raw argument; the other wrappers below do the same.
Blocks sym_ibps_to_blocks(const System& system) { return ibps_to_blocks(without_zero_terms(system)); }

System sym_replace_sint(IntegralId id, const System& system) {
    return replace_sint(id, without_zero_terms(system));
}

// Takes blocks as ibps_to_blocks returns them. The installed progress hook is looked up on each
// call, so a hook set between two calls is the one that the next elimination uses.
Rows sym_gauss_fwd_elim(const Blocks& blocked_ibps, bool verbose) {
    return gauss_fwd_elim(without_zero_terms(blocked_ibps), verbose, ProgressHook::installed());
}

Rows sym_gauss_bwd_elim(const Rows& fwd_ibps, bool verbose) {
    return gauss_bwd_elim(without_zero_terms(fwd_ibps), verbose, ProgressHook::installed());
}

// Starts from the ungrouped equations, so a caller needs neither ibps_to_blocks nor the two
// elimination passes first.
Rows sym_solve_ibps(const System& ibps, bool verbose) {
    return solve_ibps(without_zero_terms(ibps), verbose, ProgressHook::installed());
}

// Selection on the system's image at a random x modulo a random prime between 2^61 and 2^62.
std::vector<std::size_t> sym_select_equations(const DistinctPolySystem<FlintPoly>& ibps,
                                              const std::optional<std::vector<IntegralId>>& targets,
                                              std::optional<std::int64_t> seed) {
    // The second argument is the number of coordinates of the point. FlintPoly has the single
    // variable x, hence 1, and at.point.front() below relies on there being one.
    const RandomImage at = random_image(seed, 1);
    const SelectionPoll poll(ibps.equations.size(), poll_interval);
    // The coefficients are reduced modulo the same prime that select_equations computes with; the
    // two must not differ. The lambda tells the generic selection where an entry of the image
    // keeps its coefficient.
    std::vector<std::size_t> selected =
        select_equations(image_mod(ibps, at.point.front(), at.prime.modulus()), targets,
                         [](const auto& entry) { return entry.value; }, at.prime, poll);
    // Reached only when the selection returned normally; after an exception only the destructor of
    // poll runs.
    poll.done();
    return selected;
}

py::typing::List<py::int_> coeffs_to_python(const FlintPoly& poly) {
    // PyList_New returns a new reference, so it is stolen; borrowing it would leak the list. It
    // returns null with a Python error set on failure, which has to be tested before the first
    // append.
    auto coeffs = py::reinterpret_steal<py::typing::List<py::int_>>(PyList_New(0));
    if (!coeffs) throw py::error_already_set();
    // Appending in the order of get_coeffs keeps the index equal to the exponent: x^2 - 1 gives
    // [-1, 0, 1], with the zero in the middle kept.
    for (const auto& value : get_coeffs(poly)) coeffs.append(to_python_int(value));
    return coeffs;
}

} // namespace
} // namespace veldra::sym

PYBIND11_MODULE(veldra, m) {
    using namespace veldra::sym;
    m.doc() = "Symbolic IBP solver";
    // Comes before anything that can create a FlintPoly through this module, since memory obtained
    // under one set of allocation functions must not be released under another.
    install_flint_memory_functions();

    // The int constructor takes 32 bits and the list entries 64, so the constant 2^40 has to be
    // given as [2**40].
    py::class_<FlintPoly>(m, "FlintPoly")
        .def(py::init<>())
        .def(py::init<std::int32_t>())
        .def(py::init<const std::vector<std::int64_t>&>())
        .def("__repr__", veldra::converting(&to_string))
        .def("__str__", veldra::converting(&to_string))
        .def("get_coeffs", &coeffs_to_python,
             "Returns the coefficients of the polynomial as a list, where the index is the exponent")
        // Protocol 2 refuses FlintPoly, which gives no state to pickle.
        .def("__reduce_ex__", &reduce_ex);

    m.def("ibps_to_blocks", veldra::converting(&sym_ibps_to_blocks), "Groups IBP equations");
    // Bound without py::arg names, like ibps_to_blocks, so Python callers must pass the arguments
    // by position.
    m.def("replace_sint", veldra::converting(&sym_replace_sint),
          "Replaces variables in the system");
    m.def("gauss_fwd_elim", veldra::converting(&sym_gauss_fwd_elim), "Forward elimination of Gauss",
          py::arg("blocked_ibps"), py::arg("verbose") = true);
    m.def("gauss_bwd_elim", veldra::converting(&sym_gauss_bwd_elim), "Back substitution of Gauss",
          py::arg("fwd_ibps"), py::arg("verbose") = true);
    m.def("solve_ibps", veldra::converting(&sym_solve_ibps),
          "Performs the entire process of solving IBP equations", py::arg("ibps"),
          py::arg("verbose") = true);
    // None for targets arrives as an empty optional, while an empty list arrives as an optional
    // holding an empty vector; only the first asks for a largest independent set.
    m.def("select_equations", &sym_select_equations,
          "Indices, ascending, of equations of ibps whose solution gives each target the row that "
          "solving all of them gives it. "
          "The system is evaluated at a random x modulo a random prime between 2^61 and 2^62, both "
          "drawn from seed when given, so that a seed repeats a selection. "
          "A selection is wrong only where a nonzero minor of the system vanishes there: one of "
          "degree k with coefficients of b bits does so with probability at most "
          "k/2^61 + b/(3*10^18). "
          "Without targets, a largest set of linearly independent equations",
          py::arg("ibps"), py::arg("targets") = py::none(), py::arg("seed") = py::none());
    veldra::bind_set_progress(m, "solve_ibps, gauss_fwd_elim, gauss_bwd_elim and select_equations");
    // Stays last: it is given the module itself and so can reach only the functions bound by then.
    veldra::guard_bound_functions(m);
}
