// What the modules over polynomial coefficients, veldra and veldra_multi, share beside their
// coefficient kinds: the input rules of the functions, the random image of select_equations,
// ints of any size, and pickling through protocol 2.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include <pybind11/pybind11.h>

#include "../core/convert.hpp"
#include "../core/select_equations.hpp"
#include "flint_poly.hpp"

namespace veldra::sym {

namespace py = pybind11;

// The polynomials with their zero coefficients dropped, each coefficient handed to see first: a
// zero polynomial is no term of its equation, and kept, a zero pivot coefficient would silently
// wipe out the other equations of its block.
template <class Polys, class See>
auto without_zero_terms(const Polys& polys, const See& see) {
    return convert_coefficients(polys, [&see](const auto& coefficient) {
        using Poly = std::decay_t<decltype(coefficient)>;
        see(coefficient);
        return is_zero(coefficient) ? std::nullopt : std::optional<Poly>(coefficient);
    });
}

template <class Polys>
auto without_zero_terms(const Polys& polys) {
    return without_zero_terms(polys, [](const auto&) {});
}

// Where select_equations evaluates a system: a prime between 2^61 and 2^62 and a point of count
// values below it, drawn from the seed, or from the system's source of randomness without one.
// The prime and the first value are the same whatever the count.
struct RandomImage {
    Prime62 prime;
    std::vector<Prime62::Value> point;
};

inline RandomImage random_image(std::optional<std::int64_t> seed, std::size_t count) {
    std::uint64_t start;
    if (seed) {
        start = static_cast<std::uint64_t>(*seed);
    } else {
        std::random_device device;
        start = std::uint64_t{device()} << 32 | device();
    }
    std::mt19937_64 draw(start);
    RandomImage image{random_prime62(draw), std::vector<Prime62::Value>(count)};
    for (auto& value : image.point) value = random_residue(image.prime, draw);
    return image;
}

// Base-16 text is exempt from Python's limit on the digits of int conversions. An int that Python
// cannot allocate raises Python's MemoryError, not pybind11's RuntimeError.
inline py::int_ to_python_int(const CoeffValue& value) {
    const auto* fits = std::get_if<std::int64_t>(&value);
    PyObject* number = fits != nullptr ? PyLong_FromLongLong(*fits)
                                       : PyLong_FromString(std::get<std::string>(value).c_str(), nullptr, 16);
    if (number == nullptr) throw py::error_already_set();
    return py::reinterpret_steal<py::int_>(number);
}

// Protocols 0 and 1 would build the state through the nearest base that Python can instantiate,
// pybind11's own base class, which cannot be; they take the reduction of protocol 2.
inline py::object reduce_ex(py::handle self, int protocol) {
    const py::handle object_type(reinterpret_cast<PyObject*>(&PyBaseObject_Type));
    return object_type.attr("__reduce_ex__")(self, std::max(protocol, 2));
}

} // namespace veldra::sym
