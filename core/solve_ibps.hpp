// The solve driver: grouping, forward elimination and back substitution in a row.
#pragma once

#include <cstdint>
#include <utility>

#include "coefficient.hpp"
#include "containers.hpp"
#include "gauss_bwd_elim.hpp"
#include "gauss_fwd_elim.hpp"
#include "ibps_to_blocks.hpp"
#include "progress.hpp"

namespace veldra {

// Returns the back-substituted rows of the system. With verbose, announces each pass on a line of
// its own around the passes' progress lines. The passes tell report how far they are.
template <Coefficient C, class Report = progress::NoReport>
RowList<C> solve_ibps(const EquationSystem<C>& ibps, bool verbose, const Report& report = {}) {
    BlockList<C> blocks = ibps_to_blocks(ibps);
    if (verbose) progress::forward_announcement(static_cast<std::int32_t>(blocks.size()));
    RowList<C> rows = gauss_fwd_elim(std::move(blocks), verbose, report);
    if (verbose) progress::backward_announcement(static_cast<std::int32_t>(rows.size()));
    return gauss_bwd_elim(std::move(rows), verbose, report);
}

} // namespace veldra
