// pybind11's class caster for FlintPoly, refusing an instance that holds no FlintPoly
// (bindings/initialised_caster.hpp says why). Include it before FlintPoly is bound.
#pragma once

#include <pybind11/pybind11.h>

#include "../bindings/initialised_caster.hpp"
#include "flint_poly.hpp"

namespace pybind11::detail {

template <>
class type_caster<veldra::sym::FlintPoly> : public veldra::bindings::InitialisedCaster<veldra::sym::FlintPoly> {};

} // namespace pybind11::detail
