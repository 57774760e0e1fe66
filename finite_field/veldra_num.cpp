// The module veldra_num: the elimination core over the prime field, exchanging plain ints.
#include <optional>
#include <utility>
#include <vector>

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include "../core/elimination.hpp"
#include "../core/select_equations.hpp"
#include "../bindings/exception_storage.hpp"
#include "../bindings/guarded_functions.hpp"
#include "../bindings/signals.hpp"
#include "field_elem.hpp"
#include "flat_system.hpp"
#include "num_casters.hpp"
#include "sparse_rref.hpp"

namespace veldra::ff {
namespace {

// Arguments arrive with every coefficient reduced into the field; an entry that reduces to zero
// is no term of its equation and is dropped: kept, a zero pivot coefficient would silently wipe
// out the other equations of its block.

GroupedSystem num_ibps_to_blocks(FlatSystem system) {
    Grouping grouping = group_by_smallest_id(system);
    return {std::move(system), std::move(grouping)};
}

FlatSystem num_replace_sint(IntegralId id, const FlatSystem& system) {
    return to_flat(replace_sint(id, to_equations(system)));
}

FlatRows num_gauss_fwd_elim(const FlatBlocks& blocks, bool verbose) {
    return to_flat(gauss_fwd_elim(to_block_list(blocks), verbose));
}

FlatRows num_gauss_bwd_elim(const FlatRows& rows, bool verbose) {
    return to_flat(gauss_bwd_elim(to_row_list(rows), verbose));
}

// Without progress lines there are no sweeps to show, and the rows come from the RREF.
FlatRows num_solve_ibps(FlatSystem system, bool verbose) {
    if (!verbose) return solve_by_rref(std::move(system));
    return to_flat(solve_ibps(to_equations(system), verbose));
}

std::vector<std::size_t> num_select_equations(FlatSystem system, const std::optional<std::vector<IntegralId>>& targets) {
    return select_equations(std::move(system), targets, rref::residue, rref::FieldModulus(), CheckSignals());
}

} // namespace
} // namespace veldra::ff

PYBIND11_MODULE(veldra_num, m) {
    using namespace veldra::ff;
    namespace py = pybind11;
    m.doc() = "IBP solver using finite fields";
    veldra::prepare_exception_storage();
    // The results' casters (num_casters.hpp) raise MemoryError themselves when Python runs out.
    m.def("ibps_to_blocks", &num_ibps_to_blocks, "Groups IBP equations");
    m.def("replace_sint", &num_replace_sint, "Replaces variables in the IBP system");
    m.def("gauss_fwd_elim", &num_gauss_fwd_elim, "Gauss forward elimination");
    m.def("gauss_bwd_elim", &num_gauss_bwd_elim, "Gauss backward elimination");
    m.def("solve_ibps", &num_solve_ibps, "Solves IBP system");
    m.def("select_equations", &num_select_equations,
          "Indices, ascending, of equations of ibps whose solution gives each target the row that "
          "solving all of them gives it. "
          "Without targets, a largest set of linearly independent equations",
          py::arg("ibps"), py::arg("targets") = py::none());
    veldra::guard_bound_functions(m);
}
