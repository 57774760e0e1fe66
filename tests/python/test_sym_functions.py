"""The five functions of veldra: signatures, conversions, results, failures and progress."""

import contextlib
import io

import pytest

import veldra
from veldra import FlintPoly

F = FlintPoly
MAP_AT = "map::at"


def plain(value):
    """The value with every FlintPoly replaced by its coefficient list."""
    if isinstance(value, FlintPoly):
        return value.get_coeffs()
    if isinstance(value, dict):
        return {k: plain(v) for k, v in value.items()}
    if isinstance(value, (list, tuple)):
        return type(value)(plain(v) for v in value)
    return value


def polys(value):
    """Every FlintPoly inside value, in order."""
    if isinstance(value, FlintPoly):
        return [value]
    if isinstance(value, dict):
        value = list(value.values())
    if isinstance(value, (list, tuple)):
        return [p for v in value for p in polys(v)]
    return []


# --- signatures -------------------------------------------------------------

SIGNATURES = [
    ("ibps_to_blocks", "ibps_to_blocks(arg0: ", "Groups IBP equations"),
    ("replace_sint", "replace_sint(arg0: ", "Replaces variables in the system"),
    ("gauss_fwd_elim", "gauss_fwd_elim(blocked_ibps: ", "Forward elimination of Gauss"),
    ("gauss_bwd_elim", "gauss_bwd_elim(fwd_ibps: ", "Back substitution of Gauss"),
    ("solve_ibps", "solve_ibps(ibps: ", "Performs the entire process of solving IBP equations"),
    ("select_equations", "select_equations(ibps: ", "Indices, ascending, of equations of ibps whose solution gives each target the row that solving all of them gives it. The system is evaluated at a random x modulo a random prime between 2^61 and 2^62, both drawn from seed when given, so that a seed repeats a selection. A selection is wrong only where a nonzero minor of the system vanishes there: one of degree k with coefficients of b bits does so with probability at most k/2^61 + b/(3*10^18). Without targets, a largest set of linearly independent equations"),
]


def test_module_doc_and_members():
    assert veldra.__doc__ == "Symbolic IBP solver"
    public = sorted(name for name in vars(veldra) if not name.startswith("_"))
    assert public == sorted(["FlintPoly"] + [s[0] for s in SIGNATURES])


@pytest.mark.parametrize("name, start, doc", SIGNATURES)
def test_docstrings(name, start, doc):
    text = getattr(veldra, name).__doc__
    signature, rest = text.split("\n", 1)
    assert signature.startswith(start)
    assert rest == "\n" + doc + "\n"
    assert ("verbose: bool = True" in signature) == (name.startswith(("gauss", "solve")))


KEYWORD_CALLS = [
    ("ibps_to_blocks by keyword", lambda: veldra.ibps_to_blocks(system=[]), TypeError),
    ("replace_sint by keyword", lambda: veldra.replace_sint(id=1, system=[]), TypeError),
    ("replace_sint system by keyword", lambda: veldra.replace_sint(1, system=[]), TypeError),
    ("forward by keywords", lambda: veldra.gauss_fwd_elim(blocked_ibps=[], verbose=False), None),
    ("backward by keywords", lambda: veldra.gauss_bwd_elim(fwd_ibps=[], verbose=False), None),
    ("solve by keywords", lambda: veldra.solve_ibps(ibps=[], verbose=False), None),
    ("solve verbose by keyword", lambda: veldra.solve_ibps([], verbose=False), None),
    ("solve verbose by position", lambda: veldra.solve_ibps([], False), None),
    ("unknown keyword", lambda: veldra.solve_ibps([], quiet=True), TypeError),
    ("surplus argument", lambda: veldra.solve_ibps([], False, 1), TypeError),
    ("missing argument", lambda: veldra.replace_sint(1), TypeError),
    ("verbose as str", lambda: veldra.solve_ibps([], "no"), TypeError),
]


@pytest.mark.parametrize("call, error", [k[1:] for k in KEYWORD_CALLS],
                         ids=[k[0] for k in KEYWORD_CALLS])
def test_keyword_rules(capfdbinary, call, error):
    if error is None:
        assert call() == []
    else:
        with pytest.raises(error):
            call()
    assert capfdbinary.readouterr().out == b""


# --- rejected arguments -----------------------------------------------------

CALLS_WITH = [
    ("ibps_to_blocks", lambda eq: veldra.ibps_to_blocks([eq])),
    ("replace_sint", lambda eq: veldra.replace_sint(1, [eq, eq])),
    ("gauss_fwd_elim", lambda eq: veldra.gauss_fwd_elim([(1, [eq])])),
    ("gauss_bwd_elim", lambda eq: veldra.gauss_bwd_elim([(1, eq)])),
    ("solve_ibps", lambda eq: veldra.solve_ibps([eq])),
]

NOT_COEFFICIENTS = [3, None, [1], 1.0, "x"]


@pytest.mark.parametrize("name, call", CALLS_WITH, ids=[c[0] for c in CALLS_WITH])
@pytest.mark.parametrize("coefficient", NOT_COEFFICIENTS, ids=repr)
def test_only_flint_polys_are_coefficients(capfdbinary, name, call, coefficient):
    with pytest.raises(TypeError, match=name):
        call({1: coefficient})
    assert capfdbinary.readouterr().out == b""
    assert call({1: F(3)}) is not None
    capfdbinary.readouterr()


@pytest.mark.parametrize("name, call", CALLS_WITH, ids=[c[0] for c in CALLS_WITH])
@pytest.mark.parametrize("bad_id", [2147483648, -2147483649, 1.0])
def test_ids_must_be_32_bit_ints(name, call, bad_id):
    with pytest.raises(TypeError, match=name):
        call({bad_id: F(1)})


# --- results ----------------------------------------------------------------

E1 = {1: [1], 2: [1], 4: [1]}
E2 = {1: [1], 3: [1], 4: [2]}
E3 = {2: [1], 3: [1], 4: [3]}


EXAMPLES = [
    ("grouping", "ibps_to_blocks", ([E1, E2, E3],),
     [(2, [E3]), (1, [E1, E2])]),
    ("grouping keeps polynomials", "ibps_to_blocks", ([{3: [0, 1], 7: [1, 1]}, {5: [2]}],),
     [(5, [{5: [2]}]), (3, [{3: [0, 1], 7: [1, 1]}])]),
    ("replacement", "replace_sint",
     (1, [{1: [1], 2: [1], 3: [1]}, {1: [1], 2: [1], 4: [1]}]), [{3: [-1], 4: [1]}]),
    ("replacement, call shape of back substitution", "replace_sint",
     (5, [{5: [2], 9: [3]}, {3: [1], 5: [4]}]), [{3: [1], 9: [-6]}]),
    ("replacement divides out a common polynomial factor", "replace_sint",
     (1, [{1: [1, 1], 2: [0, 1]}, {1: [-1, 0, 1], 3: [-1, 0, 1]}]), [{2: [0, -1], 3: [1, 1]}]),
    ("replacement keeps the sign", "replace_sint",
     (1, [{1: [1]}, {1: [1], 2: [-2], 3: [-4]}]), [{2: [-1], 3: [-2]}]),
    ("forward", "gauss_fwd_elim", ([(2, [E3]), (1, [E1, E2])], False),
     [(3, {3: [1], 4: [2]}), (2, E3), (1, E1)]),
    ("backward", "gauss_bwd_elim",
     ([(7, {7: [1], 9: [1]}), (5, {5: [1], 7: [1]}), (3, {3: [1], 5: [1], 7: [1]})], False),
     [(7, {7: [1], 9: [1]}), (5, {5: [1], 9: [-1]}), (3, {3: [1]})]),
    ("solve", "solve_ibps", ([E1, E2, E3], False),
     [(3, {3: [1], 4: [2]}), (2, {2: [1], 4: [1]}), (1, {1: [1]})]),
    ("solve with polynomials", "solve_ibps",
     ([{1: [0, 1], 2: [1]}, {1: [1, 1], 3: [0, 1]}], False),
     [(2, {2: [-1, -1], 3: [0, 0, 1]}), (1, {1: [-1, -1], 3: [0, -1]})]),
]


def to_polys(value):
    """Turns the coefficient lists of an example's argument into FlintPolys."""
    if isinstance(value, dict):
        return {k: F(v) for k, v in value.items()}
    if isinstance(value, list):
        return [to_polys(v) for v in value]
    if isinstance(value, tuple):
        return tuple(to_polys(v) for v in value)
    return value


@pytest.mark.parametrize("name, args, expected", [e[1:] for e in EXAMPLES],
                         ids=[e[0] for e in EXAMPLES])
def test_worked_examples(name, args, expected):
    got = getattr(veldra, name)(*to_polys(args))
    assert plain(got) == expected
    assert repr(plain(got)) == repr(expected)


@pytest.mark.parametrize("name, args, expected", [e[1:] for e in EXAMPLES],
                         ids=[e[0] for e in EXAMPLES])
def test_arguments_unchanged_and_results_new(name, args, expected):
    given = to_polys(args)
    inputs = polys(given)
    before = [(str(p), p.get_coeffs()) for p in inputs]
    got = getattr(veldra, name)(*given)
    assert [(str(p), p.get_coeffs()) for p in inputs] == before
    returned = polys(got)
    assert len({id(p) for p in returned}) == len(returned)
    assert not {id(p) for p in returned} & {id(p) for p in inputs}


def test_one_object_given_twice_comes_back_as_two():
    shared = F([1, 1])
    [(key, [equation])] = veldra.ibps_to_blocks([{1: shared, 2: shared}])
    assert key == 1
    assert equation[1] is not equation[2]
    assert equation[1] is not shared and equation[2] is not shared
    assert plain(equation) == {1: [1, 1], 2: [1, 1]}


def test_returned_keys_ascend_and_containers_are_new():
    system = [{9: F(1), -2: F(2), 4: F(3)}]
    blocks = veldra.ibps_to_blocks(system)
    assert list(blocks[0][1][0]) == [-2, 4, 9]
    assert blocks[0][1] is not system and blocks[0][1][0] is not system[0]
    assert type(blocks) is list and type(blocks[0]) is tuple


# --- zero coefficients are no terms -------------------------------------------

Z = []  # the zero polynomial

ZERO_CASES = [
    ("grouping skips a zero smallest id", "ibps_to_blocks", ([{3: Z, 5: [1]}],),
     [(5, [{5: [1]}])]),
    ("grouping leaves out an all-zero equation", "ibps_to_blocks",
     ([{1: Z, 2: [0, 0]}, {4: Z}],), []),
    ("grouping drops inner zeros", "ibps_to_blocks", ([{1: [4], 2: Z, 3: [5]}],),
     [(1, [{1: [4], 3: [5]}])]),
    ("replacement: zero in the pivot", "replace_sint", (1, [{1: [1], 2: Z}, {1: [1], 3: [1]}]),
     [{3: [1]}]),
    ("replacement: zero at v in the row", "replace_sint",
     (1, [{1: [1], 2: [1]}, {1: Z, 3: [1]}]), [{3: [1]}]),
    ("replacement: emptied row passes through", "replace_sint", (1, [{1: [1]}, {2: Z}]), [{}]),
    ("replacement: pivot whose v is zero lacks v", "replace_sint",
     (1, [{1: Z, 2: [1]}, {1: [1], 3: [1]}]), MAP_AT),
    ("replacement: pivot whose v is zero, no row with v", "replace_sint",
     (1, [{1: Z, 2: [1]}, {3: [1]}]), [{3: [1]}]),
    ("forward: zero smallest id regroups by the next id", "gauss_fwd_elim",
     ([(2, [{1: Z, 2: [1]}])], False), [(2, {2: [1]})]),
    ("forward: emptied single equation gives no row", "gauss_fwd_elim",
     ([(3, [{3: Z}])], False), []),
    ("forward: emptied pivot lacks the key", "gauss_fwd_elim",
     ([(1, [{1: Z, 2: [1]}, {1: [1], 3: [1]}])], False), MAP_AT),
    ("backward: zero entry is not substituted", "gauss_bwd_elim",
     ([(7, {7: [1], 9: [1]}), (5, {5: [1], 7: Z, 9: [2]})], False),
     [(7, {7: [1], 9: [1]}), (5, {5: [1], 9: [2]})]),
    ("backward: an earlier row whose pivot is zero lacks it", "gauss_bwd_elim",
     ([(7, {7: Z, 9: [1]}), (5, {5: [1], 7: [1]})], False), MAP_AT),
    ("backward: an all-zero row comes back empty", "gauss_bwd_elim", ([(7, {7: Z})], False),
     [(7, {})]),
    ("solve: the information of I1 + I3 is kept", "solve_ibps",
     ([{1: Z, 2: [1]}, {1: [1], 3: [1]}], False), [(2, {2: [1]}), (1, {1: [1], 3: [1]})]),
    ("solve: all-zero equations count nowhere", "solve_ibps", ([{1: Z}, {2: [0, 5]}], False),
     [(2, {2: [0, 5]})]),
]


@pytest.mark.parametrize("name, args, expected", [z[1:] for z in ZERO_CASES],
                         ids=[z[0] for z in ZERO_CASES])
def test_zero_polynomials_are_no_terms(name, args, expected):
    call = getattr(veldra, name)
    if expected == MAP_AT:
        with pytest.raises(IndexError) as error:
            call(*to_polys(args))
        assert str(error.value) == MAP_AT
    else:
        assert plain(call(*to_polys(args))) == expected


# --- a pivot without the eliminated integral ----------------------------------

MISSING_PIVOT = [
    ("replacement", lambda: veldra.replace_sint(1, [{2: F(1)}, {1: F(1)}])),
    ("replacement after an equation without v", lambda: veldra.replace_sint(
        1, [{2: F(1)}, {3: F(1)}, {1: F(1)}])),
    ("forward", lambda: veldra.gauss_fwd_elim([(7, [{1: F(1)}, {7: F(2)}])], False)),
    ("backward", lambda: veldra.gauss_bwd_elim([(7, {8: F(1)}), (5, {5: F(1), 7: F(1)})], False)),
]


@pytest.mark.parametrize("call", [m[1] for m in MISSING_PIVOT], ids=[m[0] for m in MISSING_PIVOT])
def test_pivot_without_the_integral_raises_index_error(call):
    with pytest.raises(IndexError) as error:
        call()
    assert str(error.value) == MAP_AT


def test_pivot_without_the_integral_and_no_row_with_it_passes():
    assert plain(veldra.replace_sint(1, [{2: F(1)}, {3: F(1)}])) == [{3: [1]}]


def test_failed_call_leaves_arguments_unchanged():
    system = [{2: F([1, 1])}, {1: F([0, 2]), 3: F(5)}]
    with pytest.raises(IndexError):
        veldra.replace_sint(1, system)
    assert plain(system) == [{2: [1, 1]}, {1: [0, 2], 3: [5]}]


# --- progress -------------------------------------------------------------------

SOLVE_OUTPUT = (b"Performing forward elimination on 2 blocks...\n"
                b"\rBlocks left: 1 / 2    \rBlocks left: 1 / 2    \rBlocks left: 0 / 2    \n"
                b"\nPerforming back substitution on 3 rows...\n"
                b"\rRows solved: 1 / 3    \rRows solved: 2 / 3    \rRows solved: 3 / 3    ")

PROGRESS = [
    ("solve by default", lambda s: veldra.solve_ibps(s), SOLVE_OUTPUT),
    ("solve verbose True", lambda s: veldra.solve_ibps(s, True), SOLVE_OUTPUT),
    ("solve verbose 2", lambda s: veldra.solve_ibps(s, 2), SOLVE_OUTPUT),
    ("solve verbose False", lambda s: veldra.solve_ibps(s, False), b""),
    ("solve verbose keyword False", lambda s: veldra.solve_ibps(s, verbose=False), b""),
    ("solve verbose 0", lambda s: veldra.solve_ibps(s, 0), b""),
    ("solve verbose None", lambda s: veldra.solve_ibps(s, None), b""),
    ("forward by default", lambda s: veldra.gauss_fwd_elim(veldra.ibps_to_blocks(s)),
     b"\rBlocks left: 1 / 2    \rBlocks left: 1 / 2    \rBlocks left: 0 / 2    \n"),
    ("backward by default",
     lambda s: veldra.gauss_bwd_elim(veldra.gauss_fwd_elim(veldra.ibps_to_blocks(s), False)),
     b"\rRows solved: 1 / 3    \rRows solved: 2 / 3    \rRows solved: 3 / 3    "),
    ("empty solve by default", lambda s: veldra.solve_ibps([]),
     b"Performing forward elimination on 0 blocks...\n\rBlocks left: 0 / 0    \n"
     b"\nPerforming back substitution on 0 rows...\n"),
    ("grouping and replacement print nothing",
     lambda s: (veldra.ibps_to_blocks(s), veldra.replace_sint(1, s)), b""),
]


@pytest.mark.parametrize("call, output", [p[1:] for p in PROGRESS], ids=[p[0] for p in PROGRESS])
def test_progress_on_standard_output(capfdbinary, call, output):
    system = to_polys([E1, E2, E3])
    capfdbinary.readouterr()
    call(system)
    captured = capfdbinary.readouterr()
    assert captured.out == output
    assert captured.err == b""


def test_progress_bypasses_sys_stdout(capfdbinary):
    redirected = io.StringIO()
    with contextlib.redirect_stdout(redirected):
        veldra.solve_ibps(to_polys([E1, E2, E3]))
    assert redirected.getvalue() == ""
    assert capfdbinary.readouterr().out == SOLVE_OUTPUT
