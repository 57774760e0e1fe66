// The module veldra_multi: the elimination core over MultiPoly, exchanging MultiPoly objects.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>
#include <pybind11/typing.h>

#include "../bindings/casters.hpp"

#include "../core/convert.hpp"
#include "../core/elimination.hpp"
#include "../core/select_equations.hpp"
#include "../modular/encoding.hpp"
#include "../modular/solve_modular.hpp"
#include "../bindings/guarded_functions.hpp"
#include "../bindings/progress_hook.hpp"
#include "../bindings/signals.hpp"
#include "../bindings/python_result.hpp"
#include "flint_memory.hpp"
#include "multi_poly.hpp"
#include "multi_poly_caster.hpp"
#include "multi_compact_module.hpp"
#include "multi_scale.hpp"
#include "distinct_polys.hpp"
#include "poly_module.hpp"

namespace py = pybind11;

namespace veldra::multi {

// A mapping from exponent tuples to ints, as MultiPoly's constructor takes its terms.
struct TermsObject : py::object {
    // A dict passes at once. PyMapping_Check alone is not enough for the rest, since it also holds
    // for a list or a str, which can be subscripted; asking for an items attribute leaves those
    // out.
    static bool is_mapping(PyObject* object) {
        return PyDict_Check(object) || (PyMapping_Check(object) && PyObject_HasAttrString(object, "items"));
    }
    // The macro makes is_mapping the type's own check, so pybind11 refuses an argument that is no
    // mapping before from_terms runs and goes on to the next overload. That is how
    // MultiPoly(variables, 3) and MultiPoly(variables, {...}) are told apart.
    PYBIND11_OBJECT_DEFAULT(TermsObject, py::object, is_mapping)
};

// The names of the variables, in the order given.
struct VariableNames {
    // UTF-8 text as read from Python. Reading does not check that the names are identifiers or
    // distinct; context_of does that where a context is built.
    std::vector<std::string> names;
};

// Whether object is a collection without an order of its own: a set, or a view of a dict.
inline bool is_unordered(PyObject* object) {
    // The usual arguments, an exact list or tuple, are answered here without the import below.
    // Subclasses of them go through the remaining checks.
    if (PyList_CheckExact(object) || PyTuple_CheckExact(object)) return false;
    // These checks also take in frozenset and the subclasses of the built-in sets.
    if (PyAnySet_Check(object) || PyDictKeys_Check(object) || PyDictValues_Check(object) || PyDictItems_Check(object))
        return true;
    // Sets and views written in Python are known by the abstract base classes alone, so the import
    // is left for objects that the C checks do not settle.
    const auto abc = py::module_::import("collections.abc");
    return py::isinstance(object, abc.attr("Set")) || py::isinstance(object, abc.attr("MappingView"));
}

// names := the str objects of the sequence src (or, with convert, of any iterable that pybind11
// takes for a list); false for an object of neither kind. Raises a one-line TypeError for a
// collection without an order, whose names would come in an order that changes from run to run
// (a set of str iterates by the hashes, seeded per process), and for a name that is no str.
inline bool read_variable_names(py::handle src, bool convert, std::vector<std::string>& names) {
    // Raising here ends pybind11's search through the overloads. Returning false would let it try
    // the others and finish with its general message about incompatible arguments.
    if (is_unordered(src.ptr()))
        throw py::type_error(std::string("the variables must come in order, not as a ") + Py_TYPE(src.ptr())->tp_name);
    // pybind11 refuses str and bytes here although both are sequences, so "xy" is not read as the
    // two names x and y.
    if (!py::detail::object_is_convertible_to_std_vector(src)) return false;
    // pybind11 first tries the overloads with convert false and then with convert true. A
    // generator is therefore left unread in the first pass, and it can be read once in the second.
    const bool sequence = py::isinstance<py::sequence>(src);
    if (!sequence && !convert) return false;
    // A one-shot iterable is gathered into a tuple, which owns the items while the loop below
    // holds mere handles to them.
    const py::object items = sequence ? py::reinterpret_borrow<py::object>(src) : py::tuple(py::reinterpret_borrow<py::iterable>(src));
    names.clear();
    for (py::handle name : items) {
        // A subclass of str passes. Other objects are refused rather than converted, so 1 does not
        // become the name "1".
        if (!PyUnicode_Check(name.ptr()))
            throw py::type_error(std::string("a variable name must be a str, not ") + Py_TYPE(name.ptr())->tp_name);
        Py_ssize_t size = 0;
        // The text belongs to the str object, so it is copied into names. Its size is passed along
        // because the name may contain a NUL character, at which a plain C string would end;
        // is_identifier then refuses the whole name.
        const char* text = PyUnicode_AsUTF8AndSize(name.ptr(), &size);  // UnicodeEncodeError for a lone surrogate
        if (text == nullptr) throw py::error_already_set();
        names.emplace_back(text, static_cast<std::size_t>(size));
    }
    // An empty sequence is read successfully too. Where a context is needed, context_of raises the
    // ValueError for it; the dimensionless argument of restore_scale may well be empty.
    return true;
}

} // namespace veldra::multi

namespace pybind11::detail {
// This is the name that signatures and error messages show for a TermsObject parameter. It has no
// part in which objects are accepted.
template <>
struct handle_type_name<veldra::multi::TermsObject> {
    static constexpr auto name = const_name("collections.abc.Mapping[tuple[int, ...], int]");
};

// Lets the bound functions take VariableNames directly. It converts from Python alone: no cast
// back is defined, so a function that returns names gives a Names tuple instead, as variables_of
// does.
template <>
struct type_caster<veldra::multi::VariableNames> {
    PYBIND11_TYPE_CASTER(veldra::multi::VariableNames, const_name("collections.abc.Sequence[str]"));
    bool load(handle src, bool convert) { return veldra::multi::read_variable_names(src, convert, value.names); }
};
} // namespace pybind11::detail

namespace veldra::multi {
namespace {

using System = EquationSystem<MultiPoly>;
using Blocks = BlockList<MultiPoly>;
using Rows = RowList<MultiPoly>;
using sym::DistinctPolySystem;

// error_already_set takes over the Python error that is set at that moment, so PyErr_SetString has
// to come first. Both need the GIL, so this is not for the worker threads of parallel_for.
[[noreturn]] void raise(PyObject* type, const std::string& message) {
    PyErr_SetString(type, message.c_str());
    throw py::error_already_set();
}

// Narrower than Python's own identifiers: ASCII letters, digits and underscores, with no digit in
// front, whatever the locale. "x1" and "_s" pass, "1x" and "é" do not. The empty name is ruled out
// before front() is called on it.
bool is_identifier(const std::string& name) {
    auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; };
    if (name.empty() || !letter(name.front())) return false;
    for (char c : name)
        if (!letter(c) && !(c >= '0' && c <= '9')) return false;
    return true;
}

// A context for a non-empty sequence of distinct identifiers; ValueError, for the first name in
// order that is wrong, for any other.
Context context_of(const VariableNames& variables) {
    const std::vector<std::string>& names = variables.names;
    if (names.empty()) raise(PyExc_ValueError, "MultiPoly needs at least one variable");
    // The views point into names, which stays unchanged for as long as the set lives, so no name
    // is copied to find a repeated one.
    std::unordered_set<std::string_view> seen;
    seen.reserve(names.size());
    for (const std::string& name : names) {
        if (!is_identifier(name)) raise(PyExc_ValueError, "not a variable name: '" + name + "'");
        if (!seen.insert(name).second) raise(PyExc_ValueError, "variable '" + name + "' given twice");
    }
    return make_context(names);
}

// value := an int, or an object with __index__, of any size.
void read_integer(py::handle object, fmpz_t value) {
    // PyNumber_Index raises TypeError for a float or a str instead of rounding or parsing it. A
    // bool is an int in Python, so True reads as 1.
    const auto whole = py::reinterpret_steal<py::object>(PyNumber_Index(object.ptr()));
    if (!whole) throw py::error_already_set();
    int overflow = 0;
    const long long small = PyLong_AsLongLongAndOverflow(whole.ptr(), &overflow);
    // -1 is both a legitimate value and the mark of a failure, so the pending Python error decides
    // between them. An int out of range sets overflow and no error.
    if (small == -1 && PyErr_Occurred()) throw py::error_already_set();
    if (overflow == 0) {
        fmpz_set_si(value, small);
        return;
    }
    // Base-16 text is exempt from Python's limit on the digits of int conversions.
    const auto text = py::reinterpret_steal<py::object>(PyNumber_ToBase(whole.ptr(), 16));
    if (!text) throw py::error_already_set();
    const std::string digits = py::cast<std::string>(text);  // "0x..." or "-0x..."
    const bool negative = digits.front() == '-';
    // FLINT is given the bare digits, without sign or prefix. For -2^64 the text is "-0x1"
    // followed by sixteen zeros: three characters are skipped, 2^64 is read and the sign is put
    // back below. A positive number has two characters to skip.
    fmpz_set_str(value, digits.c_str() + (negative ? 3 : 2), 16);
    if (negative) fmpz_neg(value, value);
}

// The caller sizes integers to hold at least as many entries as values. If one value is refused,
// those before it are already written, so the target is to be dropped when this raises.
void read_integers(const std::vector<py::int_>& values, Integers& integers) {
    for (std::size_t i = 0; i < values.size(); ++i) read_integer(values[i], integers[i]);
}

// Goes through CoeffValue, which holds an int64 or base-16 text, so a result of any size reaches
// Python whole.
py::int_ to_python_int(const fmpz_t value) { return sym::to_python_int(coeff_value(value)); }

using Names = py::typing::Tuple<py::str, py::ellipsis>;
using Terms = py::typing::Dict<py::typing::Tuple<py::int_, py::ellipsis>, py::int_>;

// A polynomial without a context gives the empty tuple. py::cast makes a list of the vector, which
// Names turns into a tuple.
Names variables_of(const MultiPoly& a) {
    return Names(py::cast(a.context() ? a.context()->names() : std::vector<std::string>{}));
}

// A one-line TypeError naming the variables of a and of b.
[[noreturn]] void raise_mixed_variables(const MultiPoly& a, const MultiPoly& b, const char* where) {
    // The tuples are shown as Python prints them, so the message ends for example in "('x', 'y')
    // and ('y', 'x')", which makes a mere difference in order visible.
    const std::string first = py::repr(variables_of(a)), second = py::repr(variables_of(b));
    raise(PyExc_TypeError,
          std::string(where) + " polynomials in different variables: " + first + " and " + second);
}

// FLINT's polynomial operations take one context for both operands, so the operands have to agree
// before a call. The operators that mix in an int do without this, as constant_like builds the
// constant in the polynomial's own context.
void require_same_variables(const MultiPoly& a, const MultiPoly& b) {
    if (!same_variables(a, b)) raise_mixed_variables(a, b, "operands are");
}

// --- the class ----------------------------------------------------------------

MultiPoly zero_in(const VariableNames& variables) { return MultiPoly(context_of(variables)); }

// The int is read before the context is built, so a value that cannot be read is reported ahead of
// a wrong name.
MultiPoly constant_in(const VariableNames& variables, const py::int_& value) {
    Integers integer(1);
    read_integer(value, integer[0]);
    return constant(context_of(variables), integer[0]);
}

// The exponents of a term from its key, a tuple of one non-negative int per variable.
void read_exponents(py::handle key, Integers& exponents) {
    // Overwrites the exponents left from the term before, so one Integers serves a whole mapping.
    // With the variables (x, y) the key (2, 0) stands for x^2, while (2,) raises ValueError for
    // its length.
    if (!PyTuple_Check(key.ptr())) raise(PyExc_TypeError, "the keys of terms must be tuples of exponents");
    const auto exponent_tuple = py::reinterpret_borrow<py::tuple>(key);
    if (exponent_tuple.size() != exponents.size())
        raise(PyExc_ValueError, "an exponent tuple of length " + std::to_string(exponent_tuple.size()) +
                                    " for " + std::to_string(exponents.size()) + " variables");
    for (std::size_t v = 0; v < exponents.size(); ++v) {
        read_integer(exponent_tuple[v], exponents[v]);
        // Zero is allowed, and there is no upper limit here, since read_integer takes ints of any
        // size.
        if (fmpz_sgn(exponents[v]) < 0) raise(PyExc_ValueError, "a negative exponent");
    }
}

// Reads the terms from a list of their items, which holds them while Python code that converts
// a key or value runs.
MultiPoly from_terms(const VariableNames& variables, const TermsObject& terms) {
    // Building the context first means that wrong variable names are reported before any term is
    // looked at.
    MultiPoly poly(context_of(variables));
    const auto items = py::reinterpret_steal<py::list>(PyMapping_Items(terms.ptr()));
    if (!items) throw py::error_already_set();
    Integers exponents(variables.names.size()), coefficient(1);
    std::vector<fmpz*> pointers;
    // push_term takes the exponents through pointers. They stay valid for the whole loop because
    // exponents keeps its size and read_exponents changes the values in place.
    for (std::size_t v = 0; v < exponents.size(); ++v) pointers.push_back(exponents[v]);
    for (py::handle item : items) {
        // A mapping class written in Python may give items that are no pairs. PyTuple_GET_ITEM
        // below checks neither type nor length, so this test has to come before it.
        if (!PyTuple_Check(item.ptr()) || PyTuple_GET_SIZE(item.ptr()) != 2)
            raise(PyExc_TypeError, "terms must be a mapping");
        read_exponents(PyTuple_GET_ITEM(item.ptr(), 0), exponents);
        read_integer(PyTuple_GET_ITEM(item.ptr(), 1), coefficient[0]);
        push_term(poly, coefficient[0], pointers.data());
    }
    // The terms were pushed in the mapping's own order, while FLINT expects them in the order of
    // the context. One sort after the last push brings them there.
    sort_terms(poly);
    return poly;
}

// A dict keeps the order of insertion, so the order of get_terms is the one that Python sees. In
// the variables (x, y), 3*x^2*y - 1 gives {(2, 1): 3, (0, 0): -1}, which from_terms reads back to
// an equal polynomial.
Terms terms_to_python(const MultiPoly& a) {
    Terms terms;
    for (const Term& term : get_terms(a)) {
        py::tuple exponents(term.exponents.size());
        for (std::size_t v = 0; v < term.exponents.size(); ++v)
            exponents[v] = sym::to_python_int(term.exponents[v]);
        terms[exponents] = sym::to_python_int(term.coefficient);
    }
    return terms;
}

// Values are matched to variables by position, so their number is all that can be checked. It is
// checked before the values are read, and a must have a context.
void require_point(const MultiPoly& a, std::size_t count) {
    if (count != a.context()->size())
        raise(PyExc_ValueError,
              std::to_string(count) + " values for " + std::to_string(a.context()->size()) + " variables");
}

py::int_ evaluate_at(const MultiPoly& a, const std::vector<py::int_>& values) {
    require_point(a, values.size());
    Integers point(values.size()), value(1);
    read_integers(values, point);
    // evaluate reports by its return value that the powers cannot be formed, and value then holds
    // no result to hand out.
    if (!evaluate(value[0], a, point)) raise(PyExc_OverflowError, "exponents too large to evaluate");
    return to_python_int(value[0]);
}

py::int_ evaluate_mod_at(const MultiPoly& a, const std::vector<py::int_>& values, const py::int_& modulus) {
    require_point(a, values.size());
    // m[0] holds the modulus and m[1] receives the result.
    Integers point(values.size()), m(2);
    read_integers(values, point);
    read_integer(modulus, m[0]);
    // A modulus of 1 is allowed, and the result is then 0. For a larger one the result is not
    // negative: x - 3 at x = 1 modulo 5 gives 3, not -2.
    if (fmpz_sgn(m[0]) < 1) raise(PyExc_ValueError, "the modulus must be at least 1");
    evaluate_mod(m[1], a, point, m[0]);
    return to_python_int(m[1]);
}

// The constant shares a's context, so the two can be combined without a check of their variables.
MultiPoly constant_like(const MultiPoly& a, const py::int_& value) {
    Integers integer(1);
    read_integer(value, integer[0]);
    return constant(a.context(), integer[0]);
}

MultiPoly plus(const MultiPoly& a, const MultiPoly& b) {
    require_same_variables(a, b);
    return a + b;
}

MultiPoly minus(const MultiPoly& a, const MultiPoly& b) {
    require_same_variables(a, b);
    return a - b;
}

MultiPoly times(const MultiPoly& a, const MultiPoly& b) {
    require_same_variables(a, b);
    return a * b;
}

MultiPoly plus_int(const MultiPoly& a, const py::int_& b) { return a + constant_like(a, b); }
MultiPoly minus_int(const MultiPoly& a, const py::int_& b) { return a - constant_like(a, b); }
// Serves __rsub__, where Python passes the right operand first: 5 - p arrives as int_minus(p, 5),
// so the operands are turned round here.
MultiPoly int_minus(const MultiPoly& a, const py::int_& b) { return constant_like(a, b) - a; }
MultiPoly times_int(const MultiPoly& a, const py::int_& b) { return a * constant_like(a, b); }
MultiPoly negative(const MultiPoly& a) { return -a; }
// The one equality bound is between two MultiPoly objects. For another type the operator gives
// NotImplemented and Python falls back to identity, so p == 3 is False even where p is the
// constant 3.
bool equal(const MultiPoly& a, const MultiPoly& b) { return a == b; }
bool unequal(const MultiPoly& a, const MultiPoly& b) { return !(a == b); }
bool zero_test(const MultiPoly& a) { return is_zero(a); }

MultiPoly gcd_with(const MultiPoly& a, const MultiPoly& b) {
    require_same_variables(a, b);
    return gcd(a, b);
}

MultiPoly divexact(const MultiPoly& a, const MultiPoly& b) {
    require_same_variables(a, b);
    // Tested ahead of the division so that a zero divisor gets its own exception, apart from the
    // ValueError for a division with a remainder: x^2 - 1 by x - 1 gives x + 1, and x^2 + 1 by x -
    // 1 raises ValueError.
    if (is_zero(b)) raise(PyExc_ZeroDivisionError, "division by the zero polynomial");
    auto quotient = divide_exactly(a, b);
    if (!quotient) raise(PyExc_ValueError, "the divisor does not divide the polynomial");
    // Returning *quotient as it stands would copy the polynomial, because the optional's content
    // is no local variable that the compiler may move by itself.
    return std::move(*quotient);
}

using State = py::typing::Tuple<Names, Terms>;

// The state is made of plain tuples, dicts, strs and ints and holds nothing of the context, so it
// can be read in another process.
State state_of(const MultiPoly& a) { return State(py::make_tuple(variables_of(a), terms_to_python(a))); }

MultiPoly from_state(const State& state) {
    VariableNames variables;
    // The order of the tests matters: the length is known to be 2 before either item is taken.
    // read_variable_names may also raise its own TypeError, for instance for a set of names.
    if (state.size() != 2 || !read_variable_names(state[0], true, variables.names) ||
        !TermsObject::is_mapping(state[1].ptr()))
        raise(PyExc_TypeError, "a MultiPoly state is (variables, terms)");
    // Rebuilding through from_terms puts a pickled state through the same checks of names,
    // exponents and coefficients as the constructor.
    return from_terms(variables, py::reinterpret_borrow<TermsObject>(state[1]));
}

// --- the functions ------------------------------------------------------------

// Remembers the variables of the first polynomial it sees and raises TypeError at one in others.
class VariablesCheck {
public:
    // Const although it records the first polynomial, because without_zero_terms takes its visitor
    // by const reference. The address is kept, not a copy, so the polynomials have to outlive the
    // check.
    void operator()(const MultiPoly& poly) const {
        if (first_ == nullptr) {
            first_ = &poly;
            return;
        }
        // Polynomials that share a context are passed by comparing the contexts alone; the names
        // are compared for the others. Polynomials built separately in the same variables are
        // therefore accepted together.
        if (first_->context() != poly.context() && !same_variables(*first_, poly))
            raise_mixed_variables(*first_, poly, "the system holds");
    }

    // The number of variables of the polynomials seen; 0 without any.
    std::size_t size() const { return first_ ? first_->context()->size() : 0; }

private:
    // Null until the first polynomial is seen; afterwards it points into the system being checked.
    mutable const MultiPoly* first_ = nullptr;
};

// The input stays as it is and a copy without the zero terms is returned. A zero polynomial is
// still checked before it is dropped, so one in foreign variables raises. Each call begins with a
// fresh VariablesCheck, so separate systems may use different variables.
template <class Polys>
auto checked(const Polys& polys) {
    return sym::without_zero_terms(polys, VariablesCheck());
}

Blocks multi_ibps_to_blocks(const System& system) { return ibps_to_blocks(checked(system)); }

System multi_replace_sint(IntegralId id, const System& system) { return replace_sint(id, checked(system)); }

// The installed hook is looked up anew at each call, so the one in force when the elimination
// starts is the one that is used.
Rows multi_gauss_fwd_elim(const Blocks& blocked_ibps, bool verbose) {
    return gauss_fwd_elim(checked(blocked_ibps), verbose, ProgressHook::installed());
}

Rows multi_gauss_bwd_elim(const Rows& fwd_ibps, bool verbose) {
    return gauss_bwd_elim(checked(fwd_ibps), verbose, ProgressHook::installed());
}

Rows multi_solve_ibps(const System& ibps, bool verbose) {
    return solve_ibps(checked(ibps), verbose, ProgressHook::installed());
}

// The wanted pivots of a keep argument, ascending and each once, as the solves and the system
// file take them; null for none (every row).
const std::vector<IntegralId>* wanted_pivots(std::optional<std::vector<IntegralId>>& keep) {
    // An absent keep and an empty one differ: the first gives null and so every row, the second a
    // pointer to an empty list, by which no row is wanted. The pointer leads into keep itself,
    // which must outlive the solve.
    if (!keep) return nullptr;
    std::sort(keep->begin(), keep->end());
    // unique removes equal neighbours alone, so it relies on the sort before it: [7, 3, 7] becomes
    // [3, 7, 7] and then [3, 7].
    keep->erase(std::unique(keep->begin(), keep->end()), keep->end());
    return &*keep;
}

Rows multi_solve_ibps_parallel(const System& ibps, std::size_t threads, std::optional<std::vector<IntegralId>> keep) {
    // A wrong thread count is refused before the system is checked and copied, which can take long
    // for a large one.
    compact::check_threads(threads);
    return solve_ibps(checked(ibps), false, ProgressHook::installed(), threads, wanted_pivots(keep));
}

// No progress hook goes into this solve, so set_progress does not list it among the functions that
// it serves.
Rows multi_solve_ibps_modular(const System& ibps, bool verbose, std::optional<std::vector<IntegralId>> keep) {
    return modular::solve_ibps_modular(checked(ibps), verbose, modular::DescendingPrimes(), nullptr,
                                       wanted_pivots(keep));
}

// The system in the file format of veldra-exact (modular/encoding.hpp), written to path, with the
// pivots whose rows are wanted.
void multi_write_system(const System& ibps, const std::string& path,
                        std::optional<std::vector<IntegralId>> keep) {
    const System system = checked(ibps);
    // Taken from the system after its zero coefficients are dropped, so one with nothing but zeros
    // counts as holding no polynomial. The qualifier picks the function that looks for a system's
    // context, not the one above that builds a context from names.
    const Context context = modular::context_of(system);
    if (!context) raise(PyExc_ValueError, "write_system: the system holds no polynomial, so no variables to write");
    // The bytes are complete before the file is touched, so a failure in encoding leaves whatever
    // is at path alone.
    const std::string bytes = modular::system_bytes(system, context->names(), wanted_pivots(keep));
    try {
        modular::write_file(path, bytes);
    } catch (const std::runtime_error& error) {
        raise(PyExc_OSError, error.what());
    }
}

// The rows of a file that veldra-exact wrote; ValueError naming the file for one it did not.
Rows multi_read_rows(const std::string& path) {
    // Reading and decoding have a try block each, so that a file that cannot be read gives OSError
    // and one with the wrong content gives ValueError.
    std::string bytes;
    try {
        bytes = modular::read_file(path);
    } catch (const std::runtime_error& error) {
        raise(PyExc_OSError, error.what());
    }
    try {
        Context context;
        return modular::read_rows_bytes(bytes, context);
    } catch (const modular::FormatError& error) {
        raise(PyExc_ValueError, path + ": " + error.what());
    }
}

// Selection on the system's image at a random point, one value per variable, modulo a random
// prime between 2^61 and 2^62.
std::vector<std::size_t> multi_select_equations(const DistinctPolySystem<MultiPoly>& ibps,
                                                const std::optional<std::vector<IntegralId>>& targets,
                                                std::optional<std::int64_t> seed) {
    // The system keeps each distinct polynomial once in polys, so the check looks at those and
    // need not walk the equations.
    const VariablesCheck check;
    for (const MultiPoly& poly : ibps.polys) check(poly);
    // Has to follow the loop, since the number of variables comes from the first polynomial seen.
    // A system without polynomials gets an empty point.
    const sym::RandomImage at = sym::random_image(seed, check.size());
    const SelectionPoll poll(ibps.equations.size(), poll_interval);
    // The polynomials become residues once, and the elimination that picks the equations then
    // works on numbers of machine size. An equal seed gives the same prime and point, and so the
    // same image.
    std::vector<std::size_t> selected =
        select_equations(image_mod(ibps, at.point, at.prime.modulus()), targets,
                         [](const auto& entry) { return entry.value; }, at.prime, poll);
    poll.done();
    return selected;
}

// The rows of a solve with the variable `scale` of `variables` set to 1, each polynomial replaced
// in place by the symbolic solve's (multi_scale.hpp): weights[id - 1] is the sum of the indices of
// integral id, and the variables but those of `dimensionless` carry one unit of dimension.
void multi_restore_scale(const py::list& rows, const VariableNames& variables, const std::string& scale,
                         const std::vector<slong>& weights, const VariableNames& dimensionless,
                         std::size_t threads) {
    compact::check_threads(threads);
    const Context full = context_of(variables);
    const std::vector<std::string>& names = full->names();
    const auto at = std::find(names.begin(), names.end(), scale);
    if (at == names.end()) raise(PyExc_ValueError, "the scale '" + scale + "' is none of the variables");
    // The position of the scale counts among all the variables, whereas the weighted positions
    // filled in below count among the others, which is how the rows' own exponents are indexed.
    ScaleLayout layout{full, static_cast<std::size_t>(at - names.begin()), {}};
    std::vector<std::string> rest;
    for (const std::string& name : names)
        if (name != scale) rest.push_back(name);
    // With the variables (d, s, t), the scale t and d dimensionless, rest is (d, s) and weighted
    // becomes {1}. A dimensionless name that is none of the variables has no effect.
    for (std::size_t v = 0; v < rest.size(); ++v)
        if (std::find(dimensionless.names.begin(), dimensionless.names.end(), rest[v]) == dimensionless.names.end())
            layout.weighted.push_back(v);
    // Every row is checked before any changes, so that a refused call leaves the rows alone.
    const std::size_t n_rows = rows.size();
    for (std::size_t k = 0; k < n_rows; ++k) {
        const py::object row = rows[k];
        // The second pass takes the rows apart with unchecked macros and relies on this test.
        if (!PyTuple_Check(row.ptr()) || PyTuple_GET_SIZE(row.ptr()) != 2 ||
            !PyDict_Check(PyTuple_GET_ITEM(row.ptr(), 1)))
            raise(PyExc_TypeError, "a row is a tuple (pivot, {id: MultiPoly})");
        for (const auto& [id, value] : py::reinterpret_borrow<py::dict>(PyTuple_GET_ITEM(row.ptr(), 1))) {
            if (!PyLong_Check(id.ptr()) || !py::isinstance<MultiPoly>(value))
                raise(PyExc_TypeError, "a row's entry is no int id with a MultiPoly");
            const MultiPoly& poly = py::cast<const MultiPoly&>(value);
            // Zero has no dimension, yet dimension_of would give 0 for it and could raise the
            // kappa of the whole row.
            if (is_zero(poly)) raise(PyExc_ValueError, "a row holds a zero coefficient");
            // Exponents are read by position, so the names have to agree in their order as well.
            // The contexts may be different objects.
            if (poly.context()->names() != rest)
                raise(PyExc_ValueError, "a row's polynomial is not in the variables without the scale");
            const auto m = py::cast<IntegralId>(id);
            // Ids count from 1, so id 3 has weights[2]. The test for m < 1 comes first because a
            // negative id turned into size_t would become a huge number.
            if (m < 1 || static_cast<std::size_t>(m) > weights.size())
                raise(PyExc_ValueError, "an integral id without a weight");
        }
    }
    // Rows go in chunks, so that the old and new polynomials of a chunk alone are held together.
    constexpr std::size_t chunk = 1024;
    // With 2500 rows the chunks hold 1024, 1024 and 452 rows.
    for (std::size_t first = 0; first < n_rows; first += chunk) {
        const std::size_t count = std::min(chunk, n_rows - first);
        std::vector<py::dict> dicts(count);
        std::vector<std::vector<py::object>> ids(count);
        std::vector<std::vector<const MultiPoly*>> coefficients(count);
        std::vector<std::vector<slong>> row_weights(count);
        for (std::size_t k = 0; k < count; ++k) {
            // Each dict is held by a reference of its own, which keeps it and its polynomials
            // alive while the threads read them.
            dicts[k] = py::reinterpret_borrow<py::dict>(PyTuple_GET_ITEM(py::object(rows[first + k]).ptr(), 1));
            for (const auto& [id, value] : dicts[k]) {
                const auto m = static_cast<std::size_t>(py::cast<IntegralId>(id));
                ids[k].push_back(py::reinterpret_borrow<py::object>(id));
                // Pointers into the Python objects, not copies. They hold as long as the dict
                // keeps its entries, so nothing is written to the dicts until the whole chunk is
                // computed.
                coefficients[k].push_back(&py::cast<const MultiPoly&>(value));
                row_weights[k].push_back(weights[m - 1]);
            }
        }
        std::vector<std::vector<MultiPoly>> restored(count);
        // The threads touch C++ data alone, and each writes just its own restored[k], so no lock
        // is needed and the thread count cannot change a row. Example: coefficients s and 1 with
        // weights 3 and 4 need kappa of at least 1 - 3 = -2 and 0 - 4 = -4. The larger, -2, gives
        // dimensions 1 and 2, so s stays and 1 becomes the scale squared.
        parallel_for(
            count, threads, [&](std::size_t k) { restored[k] = row_with_scale(coefficients[k], row_weights[k], layout); },
            [](std::size_t) {}, compact::end_of_thread);
        // Back on the calling thread, where Python objects may be made. The loop runs over the
        // saved ids rather than the dict, and as each key is present already, the entries keep
        // their order. Replacing a value can free the old polynomial, so the pointers in
        // coefficients are not used from here on.
        for (std::size_t k = 0; k < count; ++k)
            for (std::size_t e = 0; e < ids[k].size(); ++e) dicts[k][ids[k][e]] = py::cast(std::move(restored[k][e]));
    }
}

} // namespace
} // namespace veldra::multi

PYBIND11_MODULE(veldra_multi, m) {
    using namespace veldra::multi;
    m.doc() = "Symbolic IBP solver in several variables";
    // Comes before anything that could make FLINT allocate: memory obtained from one set of
    // functions must not be released by another.
    veldra::sym::install_flint_memory_functions();

    // The operators marked is_operator return NotImplemented for operands they do not take, so
    // Python can try the other side or raise its TypeError. __hash__ is defined after __eq__
    // because pybind11 makes a class with __eq__ alone unhashable. __reduce_ex__ sends the old
    // pickle protocols to protocol 2, which uses the state functions given to py::pickle.
    py::class_<MultiPoly>(m, "MultiPoly")
        .def(py::init(&zero_in), py::arg("variables"))
        .def(py::init(&constant_in), py::arg("variables"), py::arg("value"))
        .def(py::init(&from_terms), py::arg("variables"), py::arg("terms"))
        .def_property_readonly("variables", &variables_of, "The names of the variables, in order")
        .def("get_terms", &terms_to_python,
             "Returns the terms as a dict from exponent tuples to coefficients, leading term first "
             "in the lexicographic order")
        .def("__repr__", veldra::converting(&to_string))
        .def("__str__", veldra::converting(&to_string))
        .def("evaluate", &evaluate_at, "The value at the given values of the variables", py::arg("values"))
        .def("evaluate_mod", &evaluate_mod_at,
             "The value at the given values of the variables modulo modulus, in [0, modulus)",
             py::arg("values"), py::arg("modulus"))
        .def("is_zero", &zero_test)
        .def("__add__", &plus, py::is_operator())
        .def("__add__", &plus_int, py::is_operator())
        .def("__radd__", &plus_int, py::is_operator())
        .def("__sub__", &minus, py::is_operator())
        .def("__sub__", &minus_int, py::is_operator())
        .def("__rsub__", &int_minus, py::is_operator())
        .def("__mul__", &times, py::is_operator())
        .def("__mul__", &times_int, py::is_operator())
        .def("__rmul__", &times_int, py::is_operator())
        .def("__neg__", &negative)
        .def("__eq__", &equal, py::is_operator())
        .def("__ne__", &unequal, py::is_operator())
        .def("__hash__", &hash_value)
        .def("gcd", &gcd_with,
             "The gcd, with a positive leading coefficient. "
             "OverflowError when an exponent of either exceeds 2^20",
             py::arg("other"))
        .def("divexact", &divexact,
             "The exact quotient by other, which must divide the polynomial. "
             "OverflowError when other has two or more terms and an exponent of either exceeds 2^20",
             py::arg("other"))
        .def(py::pickle(&state_of, &from_state))
        .def("__reduce_ex__", &veldra::sym::reduce_ex);

    m.def("ibps_to_blocks", veldra::converting(&multi_ibps_to_blocks), "Groups IBP equations");
    m.def("replace_sint", veldra::converting(&multi_replace_sint), "Replaces variables in the system");
    m.def("gauss_fwd_elim", veldra::converting(&multi_gauss_fwd_elim), "Forward elimination of Gauss",
          py::arg("blocked_ibps"), py::arg("verbose") = true);
    m.def("gauss_bwd_elim", veldra::converting(&multi_gauss_bwd_elim), "Back substitution of Gauss",
          py::arg("fwd_ibps"), py::arg("verbose") = true);
    m.def("solve_ibps", veldra::converting(&multi_solve_ibps),
          "Performs the entire process of solving IBP equations", py::arg("ibps"), py::arg("verbose") = true);
    m.def("solve_ibps_parallel", veldra::converting(&multi_solve_ibps_parallel),
          "The rows of solve_ibps(ibps, False), its back substitution on the given number of "
          "threads: the same rows, byte for byte, for any number. With keep, the pivots whose "
          "rows are wanted: the others come back as (pivot, {}), those that no wanted row needs "
          "(directly or through others) left unsolved, each other one emptied as soon as the rows "
          "that need it are solved",
          py::arg("ibps"), py::arg("threads"), py::arg("keep") = py::none());
    m.def("solve_ibps_modular", veldra::converting(&multi_solve_ibps_modular),
          "The rows of solve_ibps, up to the sign of each row, built from the system's images modulo "
          "primes below 2^63: each row with the gcd of its coefficients divided out and the "
          "leading coefficient of its pivot's coefficient positive. "
          "With keep, the pivots whose rows are wanted: the others come back as (pivot, {}), and "
          "each image solves only the rows that the wanted ones need. "
          "With verbose, writes a line per prime",
          py::arg("ibps"), py::arg("verbose") = false, py::arg("keep") = py::none());
    m.def("write_system", &multi_write_system,
          "Writes the system to path in the binary format that the program veldra-exact reads "
          "(versioned; zero coefficients left out), with keep, when given, the pivots whose rows "
          "veldra-exact is to solve and write (the others it writes empty)",
          py::arg("ibps"), py::arg("path"), py::arg("keep") = py::none());
    m.def("read_rows", veldra::converting(&multi_read_rows),
          "The rows that veldra-exact wrote to path, as solve_ibps_modular returns them",
          py::arg("path"));
    // For a sense of the bound: a minor of total degree 1000 with coefficients of 3000 bits
    // vanishes by chance with probability at most about 4.3*10^-16 + 10^-15, roughly 1.4*10^-15.
    m.def("select_equations", &multi_select_equations,
          "Indices, ascending, of equations of ibps whose solution gives each target the row that "
          "solving all of them gives it. "
          "The system is evaluated at a random point, one value per variable, modulo a random "
          "prime between 2^61 and 2^62, both drawn from seed when given, so that a seed repeats a "
          "selection. "
          "A selection is wrong only where a nonzero minor of the system vanishes there: one of "
          "total degree k with coefficients of b bits does so with probability at most "
          "k/2^61 + b/(3*10^18). "
          "Without targets, a largest set of linearly independent equations",
          py::arg("ibps"), py::arg("targets") = py::none(), py::arg("seed") = py::none());
    // Returns None: the list, its tuples and their dicts remain the same objects, and the values
    // in the dicts are replaced.
    m.def("restore_scale", &multi_restore_scale,
          "Gives the rows of solve_ibps on a system with the variable scale set to 1 the powers of "
          "it that the system's own rows hold, in place, for a system in which every variable but "
          "those of dimensionless carries one unit of dimension and each equation is homogeneous "
          "(the coefficient of an integral of weight w of dimension kappa + w for some kappa of the "
          "equation), with scale last in the order of variables. rows: [(pivot, {id: MultiPoly})] "
          "in the variables without scale; weights[id - 1] the weight of integral id (the sum of "
          "its indices). On the given number of threads, the same rows for any number",
          py::arg("rows"), py::arg("variables"), py::arg("scale"), py::arg("weights"),
          py::arg("dimensionless"), py::arg("threads") = 1);
    compact::bind(m);
    veldra::bind_set_progress(m, "solve_ibps, solve_ibps_parallel, gauss_fwd_elim, gauss_bwd_elim, "
                                 "select_equations, reduce_targets, coefficients_json and "
                                 "coefficients_text");
    // Runs after the last binding, when all the functions bound above are already in the module.
    veldra::guard_bound_functions(m);
}
