// The module veldra_gen: the Laporta generator of generation/laporta.hpp, fed once per family with
// what veldra_ibp derives in Python, and the generated system handed to the stages as whole lists.
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include "../bindings/progress_hook.hpp"
#include "laporta.hpp"

namespace py = pybind11;

namespace veldra::gen {
namespace {

using Exponents = std::vector<int>;
using IntTerms = std::vector<std::pair<Exponents, Int>>;                     // (exponents, c)
using RationalTerms = std::vector<std::tuple<Exponents, Int, Int>>;          // (exponents, num, den)
using PyTemplateTerm = std::tuple<std::vector<int>, Int, std::vector<std::pair<int, IntTerms>>>;
using PyLineImage = std::tuple<int, std::vector<std::tuple<int, Int, Int>>, RationalTerms>;

// Checks den itself, so a zero reaches Python as the ValueError pybind11 makes of
// std::invalid_argument, before Rational::of sees it.
Rational rational(Int num, Int den) {
    if (den == 0) throw std::invalid_argument("a zero denominator");
    return Rational::of(num, den);
}

// Demands exactly n_lines values; entries of x past n_lines keep their default. n_lines must
// already be within max_lines, which generate checks before its first call.
Indices indices_of(const std::vector<int>& values, int n_lines) {
    if (static_cast<int>(values.size()) != n_lines) throw std::invalid_argument("an index vector of the wrong length");
    Indices x;
    for (int n = 0; n < n_lines; ++n) x[n] = small(values[n]);
    return x;
}

// Adds the terms up one at a time as one-term polynomials, so the input may list them in any order
// and repeat an exponent vector: 1/2 and 1/3 on the same exponents add up to 5/6. An empty list
// gives the default Poly.
Poly poly_of(const RationalTerms& terms, int n_invariants) {
    Poly sum;
    for (const auto& [exponents, num, den] : terms) {
        if (static_cast<int>(exponents.size()) != n_invariants)
            throw std::invalid_argument("one exponent per invariant needed");
        Poly term;
        term.terms.push_back({monomial_of(exponents), rational(num, den)});
        // A zero numerator is dropped only here, after its exponents and denominator were checked,
        // so that no zero term enters the sum.
        if (num != 0) sum = sum + term;
    }
    return sum;
}

// Gives each integer coefficient the denominator 1 and leaves the checks and the summing to the
// overload above.
Poly poly_of(const IntTerms& terms, int n_invariants) {
    RationalTerms rational_terms;
    for (const auto& [exponents, c] : terms) rational_terms.emplace_back(exponents, c, 1);
    return poly_of(rational_terms, n_invariants);
}

// Checks the plain Python data and turns it into a FamilyData, then runs the Builder on it.
// Indices within the data (lines, seeded sectors, transformations) are checked here, so a bad one
// ends in an exception before the build starts.
GeneratedSystem generate(int n_lines, int n_invariants, const std::vector<std::vector<PyTemplateTerm>>& templates,
                         const std::vector<bool>& zero, const std::vector<std::int64_t>& representative,
                         const std::vector<std::uint32_t>& seeded_sectors,
                         const std::vector<std::vector<PyLineImage>>& transformations,
                         const std::vector<std::vector<int>>& generators, const std::vector<int>& sector_map,
                         int dots, int numerators, const std::vector<std::vector<int>>& preferred) {
    // Comes before any conversion, because indices_of fills n_lines entries and relies on this
    // bound. OutOfRange is an ArithmeticError in Python, which lets a caller tell a family too
    // large for the generator from malformed data, a ValueError.
    if (n_lines < 1 || n_lines > max_lines) throw OutOfRange("more lines than the generator holds");
    if (n_invariants < 0 || n_invariants > max_invariants) throw OutOfRange("more invariants than the generator holds");
    // The length of zero sets the number of sectors; the other tables with one entry per sector
    // must agree with it.
    const std::size_t n_sectors = zero.size();
    if (representative.size() != n_sectors || generators.size() != n_sectors || sector_map.size() != n_sectors)
        throw std::invalid_argument("sector tables of different lengths");
    FamilyData family;
    family.n_lines = n_lines;
    family.n_invariants = n_invariants;
    for (const auto& relation : templates) {
        Template t;
        for (const auto& [shift, d_part, a_parts] : relation) {
            TemplateTerm term;
            term.shift = indices_of(shift, n_lines);
            term.d_part = d_part;
            for (const auto& [m, terms] : a_parts) {
                if (m < 0 || m >= n_lines) throw std::invalid_argument("a template line out of range");
                term.a_parts.emplace_back(m, poly_of(terms, n_invariants));
            }
            t.push_back(std::move(term));
        }
        family.templates.push_back(std::move(t));
    }
    family.zero = zero;
    family.representative = representative;
    // The whole list is checked before it is copied; a sector is a position in the tables of
    // n_sectors entries, so n_sectors itself is already too large.
    for (std::uint32_t sector : seeded_sectors)
        if (sector >= n_sectors) throw std::invalid_argument("a seeded sector out of range");
    family.seeded_sectors = seeded_sectors;
    for (const auto& lines : transformations) {
        // Transformation walks its images and reads the index of the same position for each, so
        // there must be one image per line, in line order.
        if (static_cast<int>(lines.size()) != n_lines) throw std::invalid_argument("a transformation of the wrong length");
        std::vector<LineImage> images;
        for (const auto& [target, alpha, beta] : lines) {
            LineImage image;
            // -1 is let through: it is LineImage's default for a line without a target. Such a
            // line is harmless as a numerator; map_integral throws only when it meets a positive
            // index there.
            if (target < -1 || target >= n_lines) throw std::invalid_argument("a line image out of range");
            image.target = target;
            for (const auto& [m, num, den] : alpha) {
                if (m < 0 || m >= n_lines) throw std::invalid_argument("a line image out of range");
                // LineImage holds nonzero alphas only, so zeros are left out. The others keep the
                // order given, so the ascending m that LineImage states has to come from the
                // caller.
                if (num != 0) image.alpha.emplace_back(m, rational(num, den));
            }
            image.beta = poly_of(beta, n_invariants);
            images.push_back(std::move(image));
        }
        family.transformations.emplace_back(std::move(images));
    }
    // One Transformation was appended per entry of transformations, so a position in the input is
    // also a position in family.transformations. The lists in generators must name real ones;
    // sector_map, one number per sector, may also hold -1.
    for (const auto& list : generators)
        for (int t : list)
            if (t < 0 || t >= static_cast<int>(transformations.size())) throw std::invalid_argument("a transformation out of range");
    for (int t : sector_map)
        if (t < -1 || t >= static_cast<int>(transformations.size())) throw std::invalid_argument("a transformation out of range");
    family.generators = generators;
    family.sector_map = sector_map;
    // Unlike the other index vectors, a preferred integral of the wrong length is skipped, not
    // refused. The rest keep their order.
    std::vector<Indices> preferred_indices;
    for (const auto& p : preferred)
        if (static_cast<int>(p.size()) == n_lines) preferred_indices.push_back(indices_of(p, n_lines));
    return Builder(family).build(dots, numerators, preferred_indices, ProgressHook::installed());
}

// Reads the first n_lines entries only, so the tuple has the family's length and not the capacity
// of Indices.
py::tuple indices_tuple(const Indices& x, int n_lines) {
    py::tuple t(n_lines);
    for (int n = 0; n < n_lines; ++n) t[n] = py::int_(static_cast<int>(x[n]));
    return t;
}

// A coefficient as laporta.py holds it: a tuple over the powers of d whose entries are ints, or
// where they involve the invariants, tuples of terms ((exponents...), c), leading first.
py::tuple coefficient_tuple(std::span<const Term<Int>> terms, int n_invariants) {
    // The first term gives the highest power of d and with it the length of the tuple, so terms
    // must not be empty and must come with descending powers of d.
    int degree = d_power(terms.front().monomial);
    py::tuple result(degree + 1);
    std::size_t k = 0;
    for (int power = degree; power >= 0; --power) {
        // Terms k to end - 1 are the run sharing this power. With one invariant s, the terms 3
        // d^2, 2 s d, -5 give runs of one term each and the result (-5, (((1,), 2),), 3).
        std::size_t end = k;
        while (end < terms.size() && d_power(terms[end].monomial) == power) ++end;
        if (end == k) {
            // No term has this power: 3 d^2 - 5 puts a 0 in the middle of (-5, 0, 3).
            result[power] = py::int_(0);
        } else if (end == k + 1 && (terms[k].monomial & (d_power_one - 1)) == 0) {
            // The bits below d_power_one hold the exponents of the invariants; all zero means a
            // pure power of d, whose coefficient can stand as a plain int.
            result[power] = py::int_(terms[k].coefficient);
        } else {
            // A single term lands here too if it involves an invariant, giving a tuple of one
            // term, so a reader can tell the cases apart by int or tuple.
            py::tuple poly(end - k);
            for (std::size_t t = k; t < end; ++t) {
                py::tuple exponents(n_invariants);
                for (int i = 0; i < n_invariants; ++i) exponents[i] = py::int_(exponent(terms[t].monomial, i));
                poly[t - k] = py::make_tuple(exponents, py::int_(terms[t].coefficient));
            }
            result[power] = poly;
        }
        k = end;
    }
    return result;
}

// Needs no order among the terms, unlike coefficient_tuple, but each monomial must occur once: a
// repeated key would replace the earlier coefficient instead of adding to it.
py::dict coefficient_dict(std::span<const Term<Int>> terms, int n_invariants) {
    py::dict result;
    for (const auto& t : terms) {
        py::tuple exponents(n_invariants + 1);
        exponents[0] = py::int_(d_power(t.monomial));
        for (int i = 0; i < n_invariants; ++i) exponents[i + 1] = py::int_(exponent(t.monomial, i));
        result[exponents] = py::int_(t.coefficient);
    }
    return result;
}

// The product is formed in 128 bits, since two residues near 2^62 multiply to almost 2^124.
std::uint64_t product_mod(std::uint64_t a, std::uint64_t b, std::uint64_t prime) {
    return static_cast<std::uint64_t>(static_cast<unsigned __int128>(a) * b % prime);
}

// Square and multiply: for exponent 5, binary 101, the result takes base and then base^4. Exponent
// 0 gives 1 even for base 0, which a variable absent from a term relies on. The exponent must not
// be negative.
std::uint64_t power_mod(std::uint64_t base, int exponent, std::uint64_t prime) {
    std::uint64_t result = 1 % prime;
    for (; exponent > 0; exponent >>= 1, base = product_mod(base, base, prime))
        if (exponent & 1) result = product_mod(result, base, prime);
    return result;
}

// Every distinct coefficient's value at point = (d, *invariants), residues modulo prime.
std::vector<std::uint64_t> values_mod(const GeneratedSystem& system, const std::vector<std::uint64_t>& point,
                                      std::uint64_t prime) {
    // With residues below 2^62 the sum value + term stays below 2^63 and cannot wrap. Only sums
    // and products are taken, so nothing here depends on the modulus being prime.
    if (prime < 2 || prime > (std::uint64_t{1} << 62)) throw std::invalid_argument("a modulus out of range");
    if (static_cast<int>(point.size()) != system.n_invariants + 1)
        throw std::invalid_argument("one value per variable needed");
    std::vector<std::uint64_t> values;
    values.reserve(system.coefficients.size());
    for (std::size_t k = 0; k < system.coefficients.size(); ++k) {
        std::uint64_t value = 0;
        for (const auto& t : system.coefficients[k]) {
            // The remainder takes the sign of the coefficient, so a negative one is moved up by
            // prime: -3 modulo 7 is -3, then 4.
            Int c = t.coefficient % static_cast<Int>(prime);
            std::uint64_t term = static_cast<std::uint64_t>(c < 0 ? c + static_cast<Int>(prime) : c);
            term = product_mod(term, power_mod(point[0] % prime, d_power(t.monomial), prime), prime);
            for (int i = 0; i < system.n_invariants; ++i)
                term = product_mod(term, power_mod(point[i + 1] % prime, exponent(t.monomial, i), prime), prime);
            value = (value + term) % prime;
        }
        values.push_back(value);
    }
    return values;
}

// The equations as dicts {id: values[coefficient]}, entries whose value is None left out, and
// equations left empty too. Tells the installed hook ("equations", equations done, equations).
py::list equations_with(const GeneratedSystem& system, const std::vector<py::object>& values) {
    // Ids count from 1, hence the extra slot. Each Python int is made when its id first occurs and
    // then shared by the equations that contain it.
    std::vector<py::object> ids(system.integrals.size() + 1);
    py::list equations;
    const ProgressHook progress = ProgressHook::installed();
    progress("equations", 0, system.n_equations());
    for (std::size_t k = 0; k < system.n_equations(); ++k) {
        // Reported before the test for emptiness, so equations left out count as done as well. The
        // last call after the loop is needed because k stops one short of the total.
        progress("equations", k, system.n_equations());
        Py_ssize_t size = 0;
        // Equation k owns the entries from starts[k] up to but not including starts[k + 1].
        // Counting the kept ones first shows whether a dict is needed at all and how large to make
        // it. values must cover every number in coefficient_of.
        for (std::size_t e = system.starts[k]; e < system.starts[k + 1]; ++e)
            size += !values[system.coefficient_of[e]].is_none();
        if (size == 0) continue;
        // The call returns a new reference, which the steal takes over without raising the count;
        // a null means that Python has set an error.
        auto equation = py::reinterpret_steal<py::dict>(_PyDict_NewPresized(size));
        if (!equation) throw py::error_already_set();
        for (std::size_t e = system.starts[k]; e < system.starts[k + 1]; ++e) {
            const py::object& value = values[system.coefficient_of[e]];
            if (value.is_none()) continue;
            py::object& id = ids[system.ids[e]];
            if (!id) id = py::int_(system.ids[e]);
            // an int below 2^61 - 1 is its own hash
            if (_PyDict_SetItem_KnownHash(equation.ptr(), id.ptr(), value.ptr(), static_cast<Py_hash_t>(system.ids[e])) != 0)
                throw py::error_already_set();
        }
        // The list takes its own reference, and the one held by equation is released at the end of
        // the round.
        if (PyList_Append(equations.ptr(), equation.ptr()) != 0) throw py::error_already_set();
    }
    progress("equations", system.n_equations(), system.n_equations());
    return equations;
}

} // namespace
} // namespace veldra::gen

PYBIND11_MODULE(veldra_gen, m) {
    using namespace veldra::gen;
    m.doc() = "The IBP system of an integral family, generated in C++ (used by veldra_ibp.laporta)";
    // Makes the C++ exception a subclass of ArithmeticError in Python; other exception types shown
    // here use pybind11's standard translation.
    py::register_exception<OutOfRange>(m, "OutOfRange", PyExc_ArithmeticError);

    // No constructor is bound, so Python gets a System from generate. Its methods build new Python
    // objects on each call and leave the system unchanged.
    py::class_<GeneratedSystem>(m, "System", "A generated system: integrals, distinct coefficients and equations")
        .def_property_readonly("n_equations", &GeneratedSystem::n_equations)
        .def_property_readonly("n_integrals", [](const GeneratedSystem& s) { return s.integrals.size(); })
        .def_property_readonly("n_entries", [](const GeneratedSystem& s) { return s.ids.size(); })
        .def_property_readonly("n_coefficients", [](const GeneratedSystem& s) { return s.coefficients.size(); })
        .def("integrals", [](const GeneratedSystem& s) {
            // Position k of the list belongs to the id k + 1.
            py::list result(s.integrals.size());
            for (std::size_t k = 0; k < s.integrals.size(); ++k) result[k] = indices_tuple(s.integrals[k], s.n_lines);
            return result;
        }, "The indices of every integral, in the order of their ids (from 1).")
        .def("seeds", [](const GeneratedSystem& s) {
            py::dict result;
            for (const auto& seed : s.seeds) result[py::int_(seed.id)] = py::make_tuple(seed.dots, seed.numerators);
            return result;
        }, "{id: (extra dots, numerator power)} of the seeds that occur in an equation.")
        .def("counts", [](const GeneratedSystem& s) {
            py::dict result;
            result["ibp"] = s.counts[ibp];
            result["symmetry"] = s.counts[symmetry];
            result["mapping"] = s.counts[mapping];
            result["seeds"] = s.n_seeds;
            return result;
        }, "Equations by kind, and the number of seeds.")
        .def("coefficients", [](const GeneratedSystem& s) {
            // Position k here is the k of values_mod and of the values handed to equations_with,
            // so results computed from this list must keep its order and length.
            py::list result(s.coefficients.size());
            for (std::size_t k = 0; k < s.coefficients.size(); ++k)
                result[k] = coefficient_tuple(s.coefficients[k], s.n_invariants);
            return result;
        }, "The distinct coefficients as tuples over the powers of d of ints or, where the invariants enter, "
           "tuples of terms ((exponents, ...), c), leading first.")
        .def("coefficient_terms", [](const GeneratedSystem& s) {
            py::list result(s.coefficients.size());
            for (std::size_t k = 0; k < s.coefficients.size(); ++k)
                result[k] = coefficient_dict(s.coefficients[k], s.n_invariants);
            return result;
        }, "The distinct coefficients as {(power of d, *powers of the invariants): c}.")
        .def("values_mod", &values_mod, py::arg("point"), py::arg("prime"),
             "The distinct coefficients at point = (d, *invariants), residues, modulo prime.")
        .def("equations_with", [](const GeneratedSystem& s, const std::vector<py::object>& values) {
            // equations_with indexes values by coefficient number without a check of its own, so
            // the length is settled here.
            if (values.size() != s.coefficients.size()) throw std::invalid_argument("one value per distinct coefficient needed");
            return equations_with(s, values);
        }, py::arg("values"),
           "The equations as dicts {id: values[k]} for the distinct coefficient k; None leaves an entry out, "
           "and an equation left empty.")
        .def("modp_equations", [](const GeneratedSystem& s, const std::vector<std::uint64_t>& point, std::uint64_t prime) {
            // The residues become one Python object per distinct coefficient, shared by the
            // entries that use it. A zero residue becomes None, which makes equations_with drop
            // the entry: a coefficient d - 4 at d = 4 vanishes from its equations.
            std::vector<std::uint64_t> values = values_mod(s, point, prime);
            std::vector<py::object> objects;
            objects.reserve(values.size());
            for (std::uint64_t v : values) objects.push_back(v ? py::object(py::int_(v)) : py::object(py::none()));
            return equations_with(s, objects);
        }, py::arg("point"), py::arg("prime"),
           "The equations at point = (d, *invariants), residues, modulo prime, as veldra_num takes them.");

    // The names are matched to the parameters of generate by position, so both lists must change
    // together.
    m.def("generate", &generate, py::arg("n_lines"), py::arg("n_invariants"), py::arg("templates"), py::arg("zero"),
          py::arg("representative"), py::arg("seeded_sectors"), py::arg("transformations"), py::arg("generators"),
          py::arg("sector_map"), py::arg("dots"), py::arg("numerators"), py::arg("preferred"),
          "The Laporta system of a family, from the data veldra_ibp.laporta derives once per family.");
    veldra::bind_set_progress(m, "generate, equations_with and modp_equations");
}
