"""The C++ generator (veldra_gen, through laporta.generate_cxx) makes the system laporta.py makes
in Python: the same integrals in the same order, the same seeds and counts, the IBP and symmetry
equations in the same order with the same entries in the same order, and the same sector-mapping
equations. Those laporta.py takes from a set, in an order that follows Python's hashing; the
system holds one per mapped integral whatever the order, so they are compared as a multiset. The
lists the stages get from the C++ system are those laporta.py converts from its equations."""

import random
import subprocess
import sys
import textwrap
from collections import Counter
from fractions import Fraction
from pathlib import Path

import pytest

from families_with_invariants import bubble_with_two_masses
from test_family_files import TRIANGLE
from test_kinematics_family_files import BUBBLE
from veldra_ibp import PRIME, laporta, load_family
from veldra_ibp.family_file import SHIPPED_FOLDER
from veldra_ibp.laporta import IbpSystem

gen = pytest.importorskip("veldra_gen")

EXAMPLES = Path(__file__).resolve().parents[2] / "examples"

SUNRISE_M = """\
name = "sunrisem"
loops = ["k1", "k2"]
externals = ["p"]
invariants = ["m2", "pp"]
propagators = [
    { momentum = "k1", mass2 = "m2" },
    { momentum = "k2", mass2 = "m2" },
    { momentum = "k1+k2+p", mass2 = "m2" },
]
numerators = ["k1+p", "k2+p"]
legs = ["p", "-p"]

[kinematics]
"p.p" = "pp"
"""


def one_loop_text(rng, n_externals, invariants):
    """A one-loop family with a chain of lines, random masses and kinematics (numbers, or linear
    combinations of the invariants m and q), often with equal masses that give symmetries."""
    externals = [f"p{i + 1}" for i in range(n_externals)]
    momenta = ["k"] + ["k+" + "+".join(externals[:i + 1]) for i in range(n_externals)]
    values = ["0", "1", "2", "-1/3"] + (["m", "q", "q/2 - m"] if invariants else [])
    masses = [rng.choice(values[:2] + values[4:5]) for _ in momenta]
    lines = ", ".join(f'{{ momentum = "{q}", mass2 = "{mass}" }}' for q, mass in zip(momenta, masses))
    kinematics = "\n".join(f'"{a}.{b}" = "{rng.choice(values)}"'
                           for n, a in enumerate(externals) for b in externals[n:])
    head = 'invariants = ["m", "q"]\n' if invariants else ""
    return (f'name = "random"\n{head}loops = ["k"]\nexternals = {externals!r}\n'.replace("'", '"')
            + f"propagators = [{lines}]\n\n[kinematics]\n{kinematics}\n")


def propagator2_text(rng):
    """The two-loop propagator family with random masses on its lines."""
    masses = [rng.choice(["0", "0", "1", "2"]) for _ in range(5)]
    lines = ", ".join(f'{{ momentum = "{q}", mass2 = "{mass}" }}'
                      for q, mass in zip(["k1", "k2", "k1+p", "k2+p", "k1-k2"], masses))
    return (f'name = "random"\nloops = ["k1", "k2"]\nexternals = ["p"]\npropagators = [{lines}]\n\n'
            f'[kinematics]\n"p.p" = "{rng.choice(["1", "-7/2"])}"\n')


# name: family source (a shipped name, an example file, or a family file's text)
SOURCES = {
    **{name: SHIPPED_FOLDER / f"{name}.toml"
       for name in ["bubble", "box", "sunrise", "doublebox", "boxst", "doubleboxst"]},
    **{path.stem: path for path in sorted(EXAMPLES.glob("*.toml"))},
    "sunrisem": SUNRISE_M,
    "bubblem": bubble_with_two_masses("pp/2 + 1"),
    "massive triangle": TRIANGLE,
    "bubble in pp, m2": BUBBLE,
    **{f"one-loop {seed}": one_loop_text(random.Random(seed), 1 + seed % 3, seed % 2 == 1)
       for seed in range(6)},
    **{f"propagator2 masses {seed}": propagator2_text(random.Random(seed)) for seed in range(3)},
}

LARGE = {"doublebox", "doubleboxst"}

# family, dots, numerators, symmetries, preferred masters
CASES = [(name, dots, numerators, symmetries, ())
         for name in SOURCES if name not in LARGE
         for dots, numerators in [(1, 1), (2, 1), (1, 2)]
         for symmetries in [True, False]]
CASES += [
    ("doublebox", 1, 1, True, ()),
    ("doublebox", 1, 1, False, ()),
    ("doublebox", 2, 1, True, ()),
    ("doubleboxst", 1, 2, True, ()),
    ("doubleboxst", 1, 1, True, ((1, 1, 1, 1, 1, 1, 1, -1, 0), (0, 1, 1, 1, 1, 1, 0, 0, 0))),
    ("box", 1, 1, True, ((2, 1, 1, 1), (1, 1, 1, 1))),
    ("sunrise", 2, 2, True, ((1, 1, 1, 0, 0), (2, 1, 1, 0, 0), (9, 9, 9, 9, 9))),
    ("boxst", 2, 2, True, ((1, 0, 1, 0),)),
    ("triangle", 1, 2, False, ((1, 1, 1), (0, 1, 1))),
    ("bubble", 0, 0, True, ()),
    ("sunrisem", 0, 3, True, ()),
]


@pytest.fixture(scope="module")
def family_of(tmp_path_factory):
    folder = tmp_path_factory.mktemp("families")
    cache = {}

    def get(name):
        if name not in cache:
            source = SOURCES[name]
            if isinstance(source, str):
                path = folder / f"family{len(cache)}.toml"
                path.write_text(source)
                source = path
            cache[name] = load_family(source)
        return cache[name]

    return get


def systems(family, dots, numerators, symmetries, preferred):
    """(laporta.py's system, veldra_gen's system), from one derivation of the family's sectors."""
    builder = laporta._Builder(family, symmetries)
    generated = builder.build_cxx(gen, dots, numerators, preferred)
    return builder.build(dots, numerators, {tuple(p) for p in preferred}), generated


def in_python(system):
    """The system's equations held as laporta.py holds them, converted in Python."""
    return IbpSystem(system.family, system.dots, system.numerators, system.integrals,
                     system.equations, system.seeds, system.notes)


def items(equations):
    return [list(equation.items()) for equation in equations]


@pytest.mark.parametrize("name, dots, numerators, symmetries, preferred", CASES)
def test_cxx_system_is_laportas(family_of, name, dots, numerators, symmetries, preferred):
    reference, system = systems(family_of(name), dots, numerators, symmetries, preferred)
    assert system.generated is not None
    assert system.integrals == reference.integrals
    assert system.seeds == reference.seeds and system.notes == reference.notes
    assert (system.n_equations, system.n_integrals, system.n_entries) == \
           (reference.n_equations, reference.n_integrals, reference.n_entries)
    ordered = reference.notes["ibp"] + reference.notes["symmetry"]
    assert items(system.equations[:ordered]) == items(reference.equations[:ordered])
    assert Counter(frozenset(e.items()) for e in system.equations[ordered:]) == \
           Counter(frozenset(e.items()) for e in reference.equations[ordered:])
    assert set(system.distinct_coefficients()) == set(reference.distinct_coefficients())
    assert len(system.distinct_coefficients()) == len(set(system.distinct_coefficients()))
    for indices in reference.integrals[:50]:
        assert system.id_of(indices) == reference.id_of(indices)


@pytest.mark.parametrize("name, dots, numerators", [
    ("box", 1, 1), ("sunrise", 2, 1), ("propagator2", 1, 2), ("boxst", 1, 1), ("sunrisem", 1, 1),
    ("bubblem", 2, 1), ("one-loop 3", 1, 1),
])
def test_cxx_lists_for_the_stages_are_laportas_conversions(family_of, name, dots, numerators, rng):
    """modp_equations, poly_equations and multi_equations, made in C++ from the C++ system, are
    laporta.py's conversions of its equations, equation for equation and in order."""
    system = laporta.generate_cxx(family_of(name), dots, numerators)
    python = in_python(system)
    point = (Fraction(rng.randrange(1, 10**6), rng.randrange(1, 100)),
             *(rng.randrange(-10**6, 10**6) for _ in system.family.invariants))
    for prime in [PRIME, 2**61 - 1]:
        assert system.modp_equations(point[0], prime, point[1:]) == \
               python.modp_equations(point[0], prime, point[1:])
    if system.family.invariants:
        veldra_multi = pytest.importorskip("veldra_multi")
        converted = system.multi_equations(veldra_multi.MultiPoly)
        expected = python.multi_equations(veldra_multi.MultiPoly)
    else:
        veldra = pytest.importorskip("veldra")
        converted = system.poly_equations(veldra.FlintPoly)
        expected = python.poly_equations(veldra.FlintPoly)
    assert [{k: str(v) for k, v in e.items()} for e in converted] == \
           [{k: str(v) for k, v in e.items()} for e in expected]


def test_cxx_modp_drops_vanishing_entries_and_equations(family_of):
    """At a point where a coefficient vanishes, its entries go, and equations left empty."""
    system = laporta.generate_cxx(family_of("box"), 1, 1)
    python = in_python(system)
    for d in [4, 6, 0]:
        assert system.modp_equations(d) == python.modp_equations(d)
    with pytest.raises(ValueError, match="values of d needed, 2 given"):
        system.modp_equations(37, PRIME, (1,))


@pytest.mark.parametrize("call, message", [
    (lambda g: g.equations_with([1]), "one value per distinct coefficient needed"),
    (lambda g: g.modp_equations([37, 1], PRIME), "one value per variable needed"),
    (lambda g: g.modp_equations([37], 1), "a modulus out of range"),
    (lambda g: g.values_mod([37], 2**63), "a modulus out of range"),
])
def test_system_calls_check_their_arguments(family_of, call, message):
    generated = laporta.generate_cxx(family_of("box"), 1, 1).generated
    with pytest.raises(ValueError, match=message):
        call(generated)


def test_generate_uses_cxx_and_falls_back_to_python_for_large_numbers(family_of, tmp_path):
    """generate makes the system in C++; kinematics beyond 64 bits go to laporta.py instead
    (in a family with invariants, whose polynomials take integers of any size)."""
    assert laporta.generate(family_of("box"), 1, 1).generated is not None
    big = 10**30
    path = tmp_path / "huge.toml"
    path.write_text(f'name = "huge"\nloops = ["k"]\nexternals = ["p"]\ninvariants = ["m"]\n'
                    f'propagators = ["k", {{ momentum = "k+p", mass2 = "m + {big}" }}]\n\n'
                    f'[kinematics]\n"p.p" = "{big + 1}/3"\n')
    family = load_family(path)
    system = laporta.generate(family, 1, 1)
    assert system.generated is None
    assert system.equations == laporta.generate_python(family, 1, 1).equations


# Statements that make the bubble's arguments (args) no family's, and the exception raised
HOSTILE = [
    ("args['n_lines'] = 40", "OutOfRange"),
    ("args['n_invariants'] = 9", "OutOfRange"),
    ("args['zero'] = args['zero'][:1]", "ValueError"),
    ("args['seeded_sectors'] = [1 << 20]", "ValueError"),
    ("args['sector_map'] = [-7] * 4", "ValueError"),
    ("args['transformations'] = [[(5, [], [])] * 2]", "ValueError"),
    ("args['transformations'] = [[(0, [(9, 1, 1)], [])] * 2]", "ValueError"),
    ("args['transformations'] = [[(0, [(0, 1, 0)], [])] * 2]", "ValueError"),
    ("args['templates'] = [[([0, 0, 0], 1, [])]]", "ValueError"),
    ("args['templates'] = [[([0, 0], 1, [(2, [([], 1)])])]]", "ValueError"),
    ("args['templates'] = [[([0, 0], 1, [(0, [([1], 1)])])]]", "ValueError"),
    ("args['templates'] = [[([0, 0], 1, [(0, [([300], 1)])])]]; args['n_invariants'] = 1",
     "OutOfRange"),
    ("args['templates'] = [[([127, 0], 1, [])]]", "OutOfRange"),
    ("args['templates'] = [[([0, 0], 2**62, [(0, [([], 2**62)])])]]; args['dots'] = 3",
     "OutOfRange"),
    ("args['templates'] = [[([0, 0], 1, [(0, [([], 2**64)])])]]", "TypeError"),
    # a mapped-away sector without its map, and one whose lines map to no line
    ("args['representative'] = [-1, 2, 2, 3]; args['zero'] = [True, False, False, False]",
     "RuntimeError"),
    ("args['representative'] = [-1, 2, 2, 3]; args['zero'] = [True, False, False, False]; "
     "args['transformations'] = [[(-1, [], [])] * 2]; args['sector_map'] = [-1, 0, -1, -1]",
     "RuntimeError"),
    ("args['zero'] = [False] * 4; args['representative'] = [-1, 1, 2, 3]", "RuntimeError"),
    ("args['dots'] = 1000", "OutOfRange"),
]


@pytest.mark.parametrize("change, error", HOSTILE)
def test_hostile_arguments_raise_without_crashing(change, error):
    """veldra_gen.generate checks what would make it read or write out of range and raises;
    run in a subprocess, so that a crash fails the test rather than the run."""
    program = textwrap.dedent("""
        import veldra_gen
        from veldra_ibp import laporta, laporta_cxx, load_family
        builder = laporta._Builder(load_family("bubble"), True)
        args = dict(laporta_cxx.arguments(builder), dots=1, numerators=1, preferred=[])
        {change}
        try:
            print("ok", veldra_gen.generate(**args).n_equations)
        except Exception as e:
            print(type(e).__name__, e)
    """).format(change=change)
    result = subprocess.run([sys.executable, "-c", program], capture_output=True, text=True,
                            timeout=120)
    assert result.returncode == 0, result.stderr
    assert result.stdout.split()[0] == error, result.stdout
