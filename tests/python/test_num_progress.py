"""Progress text, captured at file-descriptor level and compared byte for byte."""

import contextlib
import io

import pytest


class Truthy:
    """Truth through the number protocol (a Python __bool__ fills nb_bool)."""

    def __init__(self, value):
        self.value = value

    def __bool__(self):
        return self.value


class IntSub(int):
    pass


LOUD = [True, 1, 2, -1, IntSub(3), Truthy(True)]
SILENT = [False, 0, None, IntSub(0), Truthy(False)]

SYSTEM = [{1: 1, 2: 1, 4: 1}, {1: 1, 3: 1, 4: 2}, {2: 1, 3: 1, 4: 3}]
BLOCKS = [(2, [{2: 1, 3: 1, 4: 3}]), (1, [{1: 1, 2: 1, 4: 1}, {1: 1, 3: 1, 4: 2}])]
ROWS = [(3, {3: 1, 4: 2}), (2, {2: 1, 3: 1, 4: 3}), (1, {1: 1, 2: 1, 4: 1})]

FWD_TEXT = (b"\rBlocks left: 1 / 2    \rBlocks left: 1 / 2    "
            b"\rBlocks left: 0 / 2    \n")
BWD_TEXT = b"\rRows solved: 1 / 3    \rRows solved: 2 / 3    \rRows solved: 3 / 3    "
SOLVE_TEXT = (b"Performing forward elimination on 2 blocks...\n" + FWD_TEXT
              + b"\nPerforming back substitution on 3 rows...\n" + BWD_TEXT)

CALLS = [
    ("gauss_fwd_elim", BLOCKS, FWD_TEXT),
    ("gauss_bwd_elim", ROWS, BWD_TEXT),
    ("solve_ibps", SYSTEM, SOLVE_TEXT),
]


@pytest.mark.parametrize("verbose", LOUD, ids=repr)
@pytest.mark.parametrize("name, data, text", CALLS, ids=[c[0] for c in CALLS])
def test_loud(call_num, name, data, text, verbose):
    quiet, _ = call_num(name, data, False)
    got, printed = call_num(name, data, verbose)
    assert printed == text
    assert got == quiet


@pytest.mark.parametrize("verbose", SILENT, ids=repr)
@pytest.mark.parametrize("name, data, text", CALLS, ids=[c[0] for c in CALLS])
def test_silent(call_num, name, data, text, verbose):
    _, printed = call_num(name, data, verbose)
    assert printed == b""


EMPTY = [
    ("gauss_fwd_elim", [], b"\rBlocks left: 0 / 0    \n"),
    ("gauss_fwd_elim", [(4, []), (9, [])], b"\rBlocks left: 0 / 2    \n"),
    ("gauss_fwd_elim", [(4, [{}])], b"\rBlocks left: 0 / 1    \n"),
    ("gauss_bwd_elim", [], b""),
    ("gauss_bwd_elim", [(6, {6: 2, 8: 1})], b"\rRows solved: 1 / 1    "),
    ("solve_ibps", [], b"Performing forward elimination on 0 blocks...\n"
                       b"\rBlocks left: 0 / 0    \n"
                       b"\nPerforming back substitution on 0 rows...\n"),
    ("solve_ibps", [{}, {}], b"Performing forward elimination on 0 blocks...\n"
                             b"\rBlocks left: 0 / 0    \n"
                             b"\nPerforming back substitution on 0 rows...\n"),
]


@pytest.mark.parametrize("name, data, text", EMPTY)
def test_empty_and_trivial_inputs(call_num, name, data, text):
    _, printed = call_num(name, data, True)
    assert printed == text


def test_large_counts_are_plain_decimal(call_num):
    n = 1234
    rows = [(k, {k: 1}) for k in range(n, 0, -1)]
    _, printed = call_num("gauss_bwd_elim", rows, True)
    assert printed == b"".join(b"\rRows solved: %d / %d    " % (k, n) for k in range(1, n + 1))
    blocks = [(k, [{k: 1}]) for k in range(n)]
    _, printed = call_num("gauss_fwd_elim", blocks, True)
    assert printed == b"\rBlocks left: 0 / 1234    \n"


@pytest.mark.parametrize("name, data, text", CALLS, ids=[c[0] for c in CALLS])
def test_progress_bypasses_sys_stdout(call_num, name, data, text):
    sink = io.StringIO()
    with contextlib.redirect_stdout(sink):
        _, printed = call_num(name, data, True)
    assert sink.getvalue() == ""
    assert printed == text


def test_solve_prints_its_stages_with_announcements(call_num, rng, rounds):
    """solve_ibps writes the two announcements around exactly what the three
    stages write when called one after the other."""
    for _ in range(rounds(40)):
        ids = rng.sample(range(-5, 15), rng.randint(1, 8))
        system = [{k: rng.randint(-5, 5) or 1 for k in rng.sample(ids, rng.randint(1, len(ids)))}
                  for _ in range(rng.randint(0, 8))]
        blocks, _ = call_num("ibps_to_blocks", system)
        rows, fwd_text = call_num("gauss_fwd_elim", blocks, True)
        result, bwd_text = call_num("gauss_bwd_elim", rows, True)
        got, printed = call_num("solve_ibps", system, True)
        assert got == result, system
        assert printed == (b"Performing forward elimination on %d blocks...\n" % len(blocks)
                           + fwd_text
                           + b"\nPerforming back substitution on %d rows...\n" % len(rows)
                           + bwd_text), system
