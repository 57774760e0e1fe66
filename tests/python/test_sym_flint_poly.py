"""The class veldra.FlintPoly: construction, text, coefficients, class options."""

import pytest

import veldra
from veldra import FlintPoly

INT64_MAX = 2 ** 63 - 1
INT64_MIN = -2 ** 63


class Index:
    """Not an int, but usable as one through __index__."""

    def __init__(self, value):
        self.value = value

    def __index__(self):
        return self.value


def gen(values):
    yield from values


CONSTRUCTED = [
    ("no argument", (), []),
    ("zero", (0,), []),
    ("negative constant", (-5,), [-5]),
    ("32-bit maximum", (2147483647,), [2147483647]),
    ("32-bit minimum", (-2147483648,), [-2147483648]),
    ("True is 1", (True,), [1]),
    ("False is 0", (False,), []),
    ("__index__ object", (Index(7),), [7]),
    ("empty list", ([],), []),
    ("list of zeros", ([0, 0],), []),
    ("trailing zero vanishes", ([1, 2, 0],), [1, 2]),
    ("leading zeros stay", ([0, 0, 3],), [0, 0, 3]),
    ("list beyond 32 bits", ([2147483648],), [2147483648]),
    ("64-bit extremes", ([INT64_MAX, INT64_MIN],), [INT64_MAX, INT64_MIN]),
    ("tuple", ((4, 5),), [4, 5]),
    ("list of __index__ objects", ([Index(1), Index(-1)],), [1, -1]),
    ("generator", (gen([0, 2]),), [0, 2]),
]


@pytest.mark.parametrize("args, coeffs", [c[1:] for c in CONSTRUCTED],
                         ids=[c[0] for c in CONSTRUCTED])
def test_constructor_overloads(args, coeffs):
    got = FlintPoly(*args).get_coeffs()
    assert got == coeffs
    assert all(type(c) is int for c in got)


REJECTED = [
    ("int beyond 32 bits", (2147483648,)),
    ("int below 32 bits", (-2147483649,)),
    ("float", (3.0,)),
    ("str", ("3",)),
    ("None", (None,)),
    ("list element beyond 64 bits", ([2 ** 63],)),
    ("list element below 64 bits", ([-2 ** 63 - 1],)),
    ("float element", ([1.5],)),
    ("two arguments", (1, 2)),
    ("dict", ({0: 1},)),
]


@pytest.mark.parametrize("args", [c[1] for c in REJECTED], ids=[c[0] for c in REJECTED])
def test_constructor_rejections(args):
    with pytest.raises(TypeError, match="__init__"):
        FlintPoly(*args)


TEXTS = [
    ([], "0"),
    ([-5], "-5"),
    ([1, 2], "2*x+1"),
    ([0, 0, 3], "3*x^2"),
    ([-1, 0, 1], "x^2-1"),
    ([0, -1], "-x"),
    ([3, -1, -2], "-2*x^2-x+3"),
    ([INT64_MAX, INT64_MIN], "-9223372036854775808*x+9223372036854775807"),
]


@pytest.mark.parametrize("coeffs, text", TEXTS)
def test_text_form(coeffs, text):
    poly = FlintPoly(coeffs)
    assert str(poly) == text
    assert repr(poly) == text


def test_get_coeffs_returns_a_new_list_each_time():
    poly = FlintPoly([1, 2])
    first = poly.get_coeffs()
    first.append(99)
    assert poly.get_coeffs() == [1, 2]


def test_coefficient_beyond_64_bits_from_a_reduction():
    a, b = INT64_MAX, INT64_MIN + 24
    [row] = veldra.replace_sint(
        1, [{1: FlintPoly([a]), 2: FlintPoly(1)}, {1: FlintPoly(1), 3: FlintPoly([b])}])
    assert row[2].get_coeffs() == [-1]
    assert row[3].get_coeffs() == [a * b]
    assert str(row[3]) == str(a * b)


def test_coefficients_far_beyond_the_int_digit_limit_stay_exact():
    """Row n - j of the chain ends as A^(j+1) I(n-j) + (-1)^j B^(j+1) I(n+1)."""
    a, b, n = 2 ** 63 - 25, 2 ** 61 - 1, 260
    rows = [(k, {k: FlintPoly([a]), k + 1: FlintPoly([b])}) for k in range(n, 0, -1)]
    result = veldra.gauss_bwd_elim(rows, False)
    for j, (pivot, equation) in enumerate(result):
        assert pivot == n - j
        assert equation[pivot].get_coeffs() == [a ** (j + 1)]
        assert equation[n + 1].get_coeffs() == [(-1) ** j * b ** (j + 1)]
    assert (a ** n).bit_length() > 4300 * 3.33  # more decimal digits than int() converts


def test_products_give_polynomial_coefficients_beyond_64_bits():
    p = FlintPoly([1, INT64_MIN])
    q = FlintPoly([0, INT64_MAX])
    [row] = veldra.replace_sint(1, [{1: p, 2: FlintPoly(1)}, {1: FlintPoly(1), 3: q}])
    assert row[2].get_coeffs() == [-1]
    assert row[3].get_coeffs() == [0, INT64_MAX, INT64_MIN * INT64_MAX]


def test_subclass_instances_construct_and_serve_as_coefficients():
    class Named(FlintPoly):
        def __init__(self, name, *args):
            super().__init__(*args)
            self.name = name

    poly = Named("p", [1, 1])
    assert poly.name == "p" and str(poly) == "x+1"
    [(key, [equation])] = veldra.ibps_to_blocks([{2: poly}])
    assert key == 2
    assert type(equation[2]) is FlintPoly
    assert equation[2].get_coeffs() == [1, 1]


def test_instances_carry_no_attribute_dict():
    poly = FlintPoly(1)
    assert not hasattr(poly, "__dict__")
    with pytest.raises(AttributeError):
        poly.label = "x"


def test_instances_compare_and_hash_by_identity():
    a, b = FlintPoly(1), FlintPoly(1)
    assert a == a and a != b
    assert hash(a) == hash(a)
    assert len({a, b}) == 2


@pytest.mark.parametrize("operation", [
    lambda p: p + p, lambda p: p * p, lambda p: p - p, lambda p: -p, lambda p: p < p,
])
def test_no_arithmetic_or_ordering(operation):
    with pytest.raises(TypeError):
        operation(FlintPoly(2))


def test_class_members():
    assert FlintPoly.__doc__ is None
    assert FlintPoly.get_coeffs.__doc__.endswith(
        "\nReturns the coefficients of the polynomial as a list, where the index is the "
        "exponent\n")
    assert FlintPoly.__init__.__doc__.count("__init__(self: veldra.FlintPoly") == 3
