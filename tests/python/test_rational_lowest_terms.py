"""veldra_ibp/rational.py: the lowest-terms check by gcds modulo primes (is_lowest_terms, coprime)
agrees with Euclid's algorithm over the rationals, on small exact cases, on random ones and at
degrees where Euclid's takes minutes; lowest_terms gives what it gave."""

import json
from fractions import Fraction

import pytest

from veldra_ibp import output, rational


def euclid_lowest_terms(numerator, denominator):
    """The form lowest_terms leaves, by the rational Euclid algorithm alone (the oracle)."""
    numerator, denominator = rational._trim(numerator), rational._trim(denominator)
    if not numerator:
        return rational.ZERO
    common = rational._gcd(numerator, denominator)
    numerator = rational._divmod(numerator, common)[0]
    denominator = rational._divmod(denominator, common)[0]
    scale = 1
    for c in map(Fraction, numerator + denominator):
        scale = scale * c.denominator // rational.gcd(scale, c.denominator)
    numerator = [int(c * scale) for c in numerator]
    denominator = [int(c * scale) for c in denominator]
    content = rational.gcd(*numerator, *denominator)
    sign = -1 if denominator[-1] < 0 else 1
    return (tuple(sign * c // content for c in numerator),
            tuple(sign * c // content for c in denominator))


def power(poly, n):
    result = [1]
    for _ in range(n):
        result = rational._mul(result, poly)
    return result


X, ONE = [0, 1], [1]
CASES = [
    ("coprime", [-5, 1], [-4, 1], True),
    ("common d - 4", rational._mul([-5, 1], [-4, 1]), rational._mul([1, 1], [-4, 1]), False),
    ("constant numerator", [3], [0, 0, 2], True),
    ("constant denominator", [0, 3, 1], [2], True),
    ("common integer factor", [2, 4], [6], False),
    ("trailing zero", [-5, 1, 0], [-4, 1], False),
    ("negative leading denominator", [5, -1], [4, -1], False),
    ("zero over one", [], [1], True),
    ("zero over two", [], [2], False),
    ("zero over d", [], [0, 1], False),
    ("d over d", X, X, False),
    ("a square in both", power([1, 1], 2), rational._mul([1, 1], [2, 1]), False),
    ("x^300 - 1 over x^299", [-1] + [0] * 299 + [1], [0] * 299 + [1], True),
    ("(d + 1)^40 over (d + 2)^40", power([1, 1], 40), power([2, 1], 40), True),
    ("(d + 1)^40 over (d + 1)(d + 2)^39", power([1, 1], 40),
     rational._mul([1, 1], power([2, 1], 39)), False),
]


@pytest.mark.parametrize("numerator, denominator, expected", [c[1:] for c in CASES],
                         ids=[c[0] for c in CASES])
def test_is_lowest_terms(numerator, denominator, expected):
    assert rational.is_lowest_terms(tuple(numerator), tuple(denominator)) == expected
    if expected:
        assert rational.lowest_terms(numerator, denominator) == (tuple(numerator),
                                                                 tuple(denominator))


def random_poly(rng, degree):
    return [rng.randint(-4, 4) for _ in range(rng.randint(0, degree + 1))]


def test_random_fractions_agree_with_euclid(rng, rounds):
    primes = []     # shared by all the checks, as a file's reader shares them
    for _ in range(rounds(400)):
        common = random_poly(rng, 3)
        numerator = rational._trim(random_poly(rng, 4))
        denominator = rational._trim(random_poly(rng, 4))
        if rng.random() < 0.5:
            numerator, denominator = (rational._mul(p, common) for p in (numerator, denominator))
        if not denominator:
            continue
        if rng.random() < 0.2:
            numerator = [*numerator, 0]
        expected = euclid_lowest_terms(numerator, denominator)
        assert rational.lowest_terms(numerator, denominator) == expected, (numerator, denominator)
        for shared in (None, primes):
            assert rational.is_lowest_terms(tuple(numerator), tuple(denominator), shared) == \
                (expected == (tuple(numerator), tuple(denominator))), (numerator, denominator)
    # no leading coefficient here has a factor of 61 bits: the first two primes serve every pair
    assert len(primes) <= 2


def test_rational_coefficients_come_to_lowest_terms():
    half, third = Fraction(1, 2), Fraction(1, 3)
    assert rational.lowest_terms([half, third], [third]) == ((3, 2), (2,))
    assert rational.lowest_terms([-half, half], [-1, 1]) == ((1,), (2,))


def one_reduction(numerator, denominator):
    return {"format": "veldra-reductions", "version": 1, "family": "tri", "description": "",
            "lines": ["k^2"], "seeds": {"dots": 1, "numerators": 1}, "symmetries": True,
            "results": [{"module": "veldra", "coefficients": "exact", "masters": [[1]],
                         "reductions": [{"integral": [2], "status": "reduced", "terms": [
                             {"integral": [1], "numerator": numerator,
                              "denominator": denominator}]}]}]}


@pytest.mark.parametrize("degree", [100, 300, 999])   # times d + 3: up to the bound
def test_files_of_high_degree_are_checked(tmp_path, rng, degree):
    # f and f + 1 have no common factor; times d + 3 both, they have one.
    f = [rng.randint(-9, 9) for _ in range(degree)] + [1]
    g = [f[0] + 1, *f[1:]]
    path = tmp_path / "high.json"
    path.write_text(json.dumps(one_reduction(f, g)))
    assert output.read(path).results[0].reductions[0].terms == [((1,), (tuple(f), tuple(g)))]
    path.write_text(json.dumps(one_reduction(rational._mul(f, [3, 1]), rational._mul(g, [3, 1]))))
    with pytest.raises(ValueError, match="numerator and denominator not in lowest terms"):
        output.read(path)
