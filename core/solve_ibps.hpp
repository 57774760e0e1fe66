// The solve driver: grouping, forward elimination and back substitution in a row.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "coefficient.hpp"
#include "containers.hpp"
#include "gauss_bwd_elim.hpp"
#include "gauss_fwd_elim.hpp"
#include "ibps_to_blocks.hpp"
#include "progress.hpp"

namespace veldra {

// Returns the back-substituted rows of the system. With verbose, announces each pass on a line of
// its own around the passes' progress lines. The passes tell report how far they are. Back
// substitution runs on `threads` threads where gauss_bwd_elim can, to the same rows, and returns
// the rows of other pivots than keep's empty (gauss_bwd_elim).
template <Coefficient C, class Report = progress::NoReport>
RowList<C> solve_ibps(const EquationSystem<C>& ibps, bool verbose, const Report& report = {}, std::size_t threads = 1,
                      const std::vector<IntegralId>* keep = nullptr) {
    BlockList<C> blocks = ibps_to_blocks(ibps);
    if (verbose) progress::forward_announcement(static_cast<std::int32_t>(blocks.size()));
    RowList<C> rows = gauss_fwd_elim(std::move(blocks), verbose, report);
    if (verbose) progress::backward_announcement(static_cast<std::int32_t>(rows.size()));
    return gauss_bwd_elim(std::move(rows), verbose, report, threads, keep);
}

} // namespace veldra
