// pybind11's class caster for MultiPoly, refusing an instance that holds no MultiPoly
// (bindings/initialised_caster.hpp says why). Include it before MultiPoly is bound.
#pragma once

#include <pybind11/pybind11.h>

#include "../bindings/initialised_caster.hpp"
#include "multi_poly.hpp"

namespace pybind11::detail {

template <>
class type_caster<veldra::multi::MultiPoly>
    : public veldra::bindings::InitialisedCaster<veldra::multi::MultiPoly> {};

} // namespace pybind11::detail
