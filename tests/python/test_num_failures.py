"""The replacement step's missing-pivot failure: IndexError "map::at".

It reaches Python from replace_sint directly and from both Gauss passes; the
progress already written stays on the output, the arguments are unchanged and
the module keeps working afterwards.
"""

import copy

import pytest


def rows_solved(upto, n):
    return b"".join(b"\rRows solved: %d / %d    " % (k, n) for k in range(1, upto + 1))


CASES = [
    ("replace: pivot lacks v", "replace_sint", (1, [{2: 1}, {1: 1}]), b""),
    ("replace: empty pivot", "replace_sint", (1, [{}, {1: 1}]), b""),
    ("replace: fails at the third equation", "replace_sint",
     (4, [{2: 1}, {3: 1}, {3: 1, 4: 1}]), b""),
    ("forward: block's first equation lacks the key", "gauss_fwd_elim",
     ([(7, [{1: 1}, {7: 2}])], True), b""),
    ("forward: a later block of the first sweep fails", "gauss_fwd_elim",
     ([(9, [{9: 1}, {9: 2, 10: 1}]), (3, [{4: 1}, {4: 1}, {3: 1}])], True), b""),
    ("forward: silent", "gauss_fwd_elim", ([(7, [{1: 1}, {7: 2}])], False), b""),
    ("backward: second row", "gauss_bwd_elim", ([(5, {6: 1}), (3, {3: 1, 5: 1})], True),
     rows_solved(1, 2)),
    ("backward: third row, second step", "gauss_bwd_elim",
     ([(5, {5: 1}), (4, {6: 1}), (3, {3: 1, 4: 1})], True), rows_solved(2, 3)),
    ("backward: after rows that pass", "gauss_bwd_elim",
     ([(9, {9: 1}), (8, {8: 1, 9: 1}), (7, {6: 1}), (2, {2: 1}), (1, {1: 1, 7: 3})], True),
     rows_solved(4, 5)),
    ("backward: silent", "gauss_bwd_elim", ([(5, {6: 1}), (3, {3: 1, 5: 1})], False), b""),
]


@pytest.mark.parametrize("name, args, output", [c[1:] for c in CASES],
                         ids=[c[0] for c in CASES])
def test_map_at(num, call_num, name, args, output):
    before = copy.deepcopy(args)
    got, printed = call_num(name, *args)
    assert type(got) is IndexError and str(got) == "map::at", got
    assert printed == output
    assert args == before
    # Nothing is left behind: the next call works as on a fresh module.
    assert num.replace_sint(1, [{1: 1, 2: 1}, {1: 1, 3: 1}]) == [{2: 1, 3: 1000002}]


def test_pivot_without_v_is_no_failure_when_no_row_has_v(call_num):
    got, _ = call_num("replace_sint", 1, [{2: 1}, {3: 1}, {}, {4: 5}])
    assert got == [{3: 1}, {}, {4: 5}]
