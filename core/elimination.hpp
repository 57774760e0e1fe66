// The elimination core: everything a module needs to bind it for its coefficient kind.
#pragma once

#include "coefficient.hpp"
#include "containers.hpp"
#include "gauss_bwd_elim.hpp"
#include "gauss_fwd_elim.hpp"
#include "ibps_to_blocks.hpp"
#include "replace_sint.hpp"
#include "solve_ibps.hpp"
