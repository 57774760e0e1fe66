// The module veldra_num: the elimination core over the prime field, exchanging plain ints.
#include <cstdint>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include "../core/convert.hpp"
#include "../core/elimination.hpp"
#include "../core/exception_storage.hpp"
#include "../core/python_result.hpp"
#include "field_elem.hpp"

namespace py = pybind11;

namespace veldra::ff {
namespace {

// The containers as pybind11 sees them, with the coefficients as signed 32-bit ints.
using IntEquation = std::map<IntegralId, std::int32_t>;
using IntSystem = std::vector<IntEquation>;
using IntBlock = std::pair<IntegralId, IntSystem>;
using IntRow = std::pair<IntegralId, IntEquation>;

// An entry whose coefficient reduces to zero is no term of its equation and is dropped: kept, a
// zero pivot coefficient would silently wipe out the other equations of its block.
template <class Ints>
auto to_field(const Ints& ints) {
    return convert_coefficients(ints, [](std::int32_t coefficient) -> std::optional<FieldElem> {
        const FieldElem value = from_int(coefficient);
        if (is_zero(value)) return std::nullopt;
        return value;
    });
}

template <class Field>
auto to_ints(const Field& field) {
    return convert_coefficients(field, [](FieldElem coefficient) { return std::optional{coefficient.value}; });
}

std::vector<IntBlock> num_ibps_to_blocks(const IntSystem& system) {
    return to_ints(ibps_to_blocks(to_field(system)));
}

IntSystem num_replace_sint(IntegralId id, const IntSystem& system) {
    return to_ints(replace_sint(id, to_field(system)));
}

std::vector<IntRow> num_gauss_fwd_elim(const std::vector<IntBlock>& blocks, bool verbose) {
    return to_ints(gauss_fwd_elim(to_field(blocks), verbose));
}

std::vector<IntRow> num_gauss_bwd_elim(const std::vector<IntRow>& rows, bool verbose) {
    return to_ints(gauss_bwd_elim(to_field(rows), verbose));
}

std::vector<IntRow> num_solve_ibps(const IntSystem& system, bool verbose) {
    return to_ints(solve_ibps(to_field(system), verbose));
}

} // namespace
} // namespace veldra::ff

PYBIND11_MODULE(veldra_num, m) {
    using namespace veldra::ff;
    m.doc() = "IBP solver using finite fields";
    veldra::prepare_exception_storage();
    m.def("ibps_to_blocks", veldra::converting(&num_ibps_to_blocks), "Groups IBP equations");
    m.def("replace_sint", veldra::converting(&num_replace_sint),
          "Replaces variables in the IBP system");
    m.def("gauss_fwd_elim", veldra::converting(&num_gauss_fwd_elim), "Gauss forward elimination");
    m.def("gauss_bwd_elim", veldra::converting(&num_gauss_bwd_elim), "Gauss backward elimination");
    m.def("solve_ibps", veldra::converting(&num_solve_ibps), "Solves IBP system");
}
