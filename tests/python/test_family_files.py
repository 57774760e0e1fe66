"""Families written as TOML files: the example files reduce to their known masters, and every
mistake in a file is named in one line with the file and the key."""

from fractions import Fraction
from pathlib import Path

import pytest

from veldra_ibp import FAMILIES, FamilyFileError, family_system, load_family, master_integrals
from veldra_ibp.family_file import read_family_file, shipped_names

EXAMPLES = Path(__file__).resolve().parents[2] / "examples"
D = Fraction(37, 10)

# example file, seeds (dots, numerators), masters as printed
EXAMPLE_CASES = [
    ("bubblecut.toml", (1, 1), ["I(1,1)"]),
    ("propagator2.toml", (1, 1), ["I(1,1,1,1,0)", "I(0,1,1,0,1)"]),
    ("tadpole.toml", (1, 1), ["I(1)"]),
    ("triangle.toml", (1, 1), ["I(1,1,1)", "I(0,1,1)", "I(1,0,1)", "I(1,1,0)"]),
    ("vacuum2.toml", (1, 1), ["I(1,1,1)", "I(1,1,0)"]),
]


@pytest.mark.parametrize("file_name, seeds, names", EXAMPLE_CASES)
def test_example_file_reduces_to_its_known_masters(file_name, seeds, names):
    veldra_num = pytest.importorskip("veldra_num")
    system = family_system(EXAMPLES / file_name, *seeds)
    masters = master_integrals(system, veldra_num.solve_ibps(system.modp_equations(D), False))
    assert [system.name(k) for k in masters] == names


def test_every_example_file_is_tested():
    assert sorted(path.name for path in EXAMPLES.glob("*.toml")) == \
        sorted(case[0] for case in EXAMPLE_CASES)


def test_shipped_families_are_files_by_name():
    assert shipped_names() == ["box", "boxst", "bubble", "doublebox", "doubleboxst", "sunrise"]
    assert sorted(FAMILIES) == shipped_names()
    assert FAMILIES["box"]().line_texts == load_family("box").line_texts


TRIANGLE = """\
name = "triangle"
loops = ["k"]
externals = ["p1", "p2"]
propagators = ["k", "k+p1", { momentum = "k+p1+p2", mass2 = "1" }]

[kinematics]
"p1.p1" = 1
"p2.p2" = "3"
"p1.p2" = "5/2"
"""

# spellings that describe the same triangle: (text replaced, replacement)
SAME_TRIANGLE = [
    ('"p1.p2" = "5/2"', '"p2.p1" = "5/2"'),
    ('"p1.p1" = 1\n"p2.p2" = "3"\n"p1.p2" = "5/2"', 'p1.p1 = 1\np2.p2 = 3\np1.p2 = " 5/2 "'),
    ('mass2 = "1"', "mass2 = 1"),
]


@pytest.mark.parametrize("old, new", SAME_TRIANGLE)
def test_spellings_of_one_family_read_alike(tmp_path, old, new):
    reference, variant = tmp_path / "reference.toml", tmp_path / "variant.toml"
    reference.write_text(TRIANGLE)
    variant.write_text(TRIANGLE.replace(old, new))
    first, second = read_family_file(reference), read_family_file(variant)
    assert first.external_products == second.external_products
    assert first.line_masses == second.line_masses == [0, 0, 1]


# a mistake in the triangle's file: (text replaced, replacement, message after "file: ")
FILE_ERRORS = [
    ('loops = ["k"]\n', "", "loops: missing"),
    ('loops = ["k"]', 'loops = "k"', "loops: expected an array, got a string ('k')"),
    ('externals = ["p1", "p2"]', 'externals = ["p1", 2]',
     "externals[1]: expected a name, got an integer (2)"),
    ('"k+p1", {', '"k+p3", {', "propagators[1]: unknown momentum 'p3' in 'k+p3'"),
    ('"k+p1", {', '"p1", {', "propagators[1]: 'p1' holds no loop momentum"),
    ('"k", "k+p1", {', '"k", {',
     "propagators: 2 lines for 3 scalar products with loop momenta; the lines must form a basis"),
    ('"k", "k+p1", {', '"k", "-k", {',
     "propagators: the lines are linearly dependent, so they do not determine the scalar "
     "products with loop momenta"),
    ('mass2 = "1"', 'mass2 = "1/0"',
     "propagators[2].mass2: '1/0' is not a number: its denominator is zero"),
    ('mass2 = "1"', 'mass2 = "one"', "propagators[2].mass2: 'one' is not a number"),
    ('mass2 = "1"', "mass2 = 1.5",
     "propagators[2].mass2: expected an integer or a string like '5/2', got a float (1.5)"),
    ('mass2 = "1"', 'mass = "1"', "propagators[2].mass: unknown key; a line has momentum and mass2"),
    ('"p1.p2" = "5/2"\n', "", 'kinematics: missing "p1.p2"'),
    ('"p1.p2"', '"p1.p3"', "kinematics.\"p1.p3\": unknown external momentum 'p3'"),
    ('"p2.p2" = "3"', '"p2.p1" = "3"', 'kinematics."p1.p2": p1.p2 is given twice'),
    ("\n[kinematics]", '\ncut = [1, "2"]\n[kinematics]',
     "cut[1]: expected the number of a propagator, got a string ('2')"),
    ("\n[kinematics]", "\ncut = [0]\n[kinematics]",
     "cut[0]: 0 is no propagator: they are numbered 1 to 3"),
    ("\n[kinematics]", "\ncut = [1, 4]\n[kinematics]",
     "cut[1]: 4 is no propagator: they are numbered 1 to 3"),
    ("\n[kinematics]", "\ncut = [3, 1, 3]\n[kinematics]", "cut[2]: propagator 3 is cut twice"),
    ("\n[kinematics]", f"\ncut = [-{10**30}]\n[kinematics]",
     "cut[0]: a number of 31 digits is no propagator: they are numbered 1 to 3"),
    ("\n[kinematics]", "\ncut = true\n[kinematics]",
     "cut: expected an array, got a boolean (True)"),
]


@pytest.mark.parametrize("old, new, message", FILE_ERRORS)
def test_a_mistake_is_named_in_one_line(tmp_path, old, new, message):
    path = tmp_path / "triangle.toml"
    assert old in TRIANGLE
    path.write_text(TRIANGLE.replace(old, new))
    with pytest.raises(FamilyFileError) as error:
        load_family(path)
    assert str(error.value) == f"{path}: {message}"


@pytest.mark.parametrize("content, start", [
    ('loops = ["k"\n', "not valid TOML: "),
    (None, "cannot read the file: "),
])
def test_unreadable_files_are_named(tmp_path, content, start):
    path = tmp_path / "broken.toml"
    if content is not None:
        path.write_text(content)
    with pytest.raises(FamilyFileError) as error:
        read_family_file(path)
    assert str(error.value).startswith(f"{path}: {start}")
    assert "\n" not in str(error.value)


def test_an_unknown_name_lists_the_shipped_families():
    shipped = r"\(box, boxst, bubble, doublebox, doubleboxst, sunrise\)"
    with pytest.raises(FamilyFileError, match=r"'nosuch'.*" + shipped):
        load_family("nosuch")


# hostile files: (content, message after "file: "); each would end the reading with a traceback
# or a hang if it were not refused
HOSTILE_FILES = [
    (TRIANGLE.replace('"k+p1", {', '"k+1/0p1", {'),
     "propagators[1]: momentum 'k+1/0p1' divides by zero at '1/0'"),
    (TRIANGLE.replace('"p1.p1" = 1', '"p1.p1" = ' + "9" * 4400),
     "not read: a number has more than 4300 digits"),
    (TRIANGLE.replace('"p1.p1" = 1', '"p1.p1" = ' + "9" * 1200),
     'kinematics."p1.p1": an integer of more than 1000 digits'),
    (TRIANGLE.replace('"p1.p1" = 1', f'"p1.p1" = "1/{"7" * 4400}"'),
     'kinematics."p1.p1": a number of more than 1000 digits'),
    (TRIANGLE.replace('"k+p1", {', f'"k+{"3" * 4400}p1", {{'),
     "propagators[1]: a number of more than 1000 digits in momentum 'k+33333333333333333333333"
     "333333333333333'..."),
    (TRIANGLE.replace("[kinematics]", "kinematics = " + "[" * 1000 + "]" * 1000),
     "not read: arrays or tables nested too deeply"),
    (TRIANGLE.replace('"p1.p2" = "5/2"', "p1.p2" + ".p1" * 1000 + " = 1"),
     'kinematics."p1.p2.p1": expected two external momenta joined by \'.\', like "p1.p2"'),
    (TRIANGLE.replace('loops = ["k"]', 'loops = ["k"]\ninvariants = ["sé"]'),
     "invariants[0]: 'sé' is not a name: only ASCII letters, digits and _ are read"),
    (TRIANGLE.replace('loops = ["k"]', 'loops = ["κ"]'),
     "loops[0]: 'κ' is not a name: only ASCII letters, digits and _ are read"),
    ('name = "tadpole"\nloops = ["k"]\nexternals = []\npropagators = ["k"]\n',
     "every sector of the family is scaleless (no integral of it has a scale): nothing to "
     "reduce"),
    (TRIANGLE.replace('mass2 = "1"', "mass2 = 0").replace("= 1\n", "= 0\n")
     .replace('"3"', "0").replace('"5/2"', "0"),
     "every sector of the family is scaleless (no integral of it has a scale): nothing to "
     "reduce"),
    (TRIANGLE.replace('"p1.p1" = 1', '"p1.p1" = 9223372036854775808'),
     "kinematics: numbers too large: an IBP identity gets a coefficient of 19 digits, and veldra "
     "takes integer coefficients below 2^63; keep the values, and their common denominator, below "
     "about 10^12"),
    (TRIANGLE.replace('"p1.p2" = "5/2"', '"p1.p2" = "1/4294967311"')
     .replace('"3"', '"1/4294967291"'),
     "kinematics: numbers too large: an IBP identity gets a coefficient of 20 digits, and veldra "
     "takes integer coefficients below 2^63; keep the values, and their common denominator, below "
     "about 10^12"),
    (TRIANGLE.replace('loops = ["k"]', "loops = [" + ", ".join(f'"k{n}"' for n in range(9)) + "]"),
     "loops: 9 loops and 2 externals take 63 lines; a family may have at most 40"),
    (TRIANGLE.replace('propagators', 'legs = [' + '"p1", ' * 40 + '"p2"]\npropagators'),
     "legs: 41 legs; a family may have at most 40"),
    ("# " + "x" * (1 << 20) + "\n" + TRIANGLE, "not read: larger than 1 MB, and a family file is a "
     "few lines"),
]


@pytest.mark.parametrize("content, message", HOSTILE_FILES,
                         ids=[f"hostile{n}" for n in range(len(HOSTILE_FILES))])
def test_a_hostile_file_is_refused_in_one_line(tmp_path, content, message):
    path = tmp_path / "hostile.toml"
    path.write_text(content, encoding="utf-8")
    with pytest.raises(FamilyFileError) as error:
        load_family(path)
    assert str(error.value) == f"{path}: {message}"


def test_large_numbers_below_the_limit_are_read(tmp_path):
    """Kinematics of twelve digits still fit veldra's coefficients."""
    path = tmp_path / "triangle.toml"
    path.write_text(TRIANGLE.replace('"p1.p1" = 1', '"p1.p1" = 999999999999'))
    assert read_family_file(path).external_products[(0, 0)] == 999999999999


@pytest.mark.parametrize("name, start", [
    ("x" * 5000, "'" + "x" * 80 + "'... (5000 characters): cannot read the file: File name too "
                 "long"),
    ("/dev/zero", "/dev/zero: not read: larger than 1 MB"),
    ("a\0b", "unknown family 'a\\x00b': no such file"),
])
def test_a_name_that_is_no_file_is_refused_in_one_line(name, start):
    with pytest.raises(FamilyFileError) as error:
        load_family(name)
    assert str(error.value).startswith(start)
    assert "\n" not in str(error.value) and len(str(error.value)) < 300
