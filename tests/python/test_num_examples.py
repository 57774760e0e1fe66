"""Worked examples of the five operations, as tables.

Each table runs twice: against the compiled module and against the literal
Python rendering in oracle_literal.py, so that the rendering itself is held to
the same hand-worked results that the module is.
"""

import pytest

import oracle_literal
from conftest import Raises, same

MAP_AT = Raises(IndexError, "map::at")
M1 = 1000002  # -1 in the field


@pytest.fixture(params=["veldra_num", "oracle_literal"])
def call(request):
    if request.param == "oracle_literal":
        return oracle_literal.run
    return request.getfixturevalue("call_num")


def check(call, name, args, expected, output=b""):
    got, printed = call(name, *args)
    assert same(got, expected), "%s%r gave %r, expected %r" % (name, args, got, expected)
    assert printed == output


# --- grouping -------------------------------------------------------------

GROUPING = [
    ("empty system", [], []),
    ("only empty equations", [{}, {}, {}], []),
    ("three equations, two blocks",
     [{3: 1, 7: 2}, {5: 3}, {3: 4, 4: 5}],
     [(5, [{5: 3}]), (3, [{3: 1, 7: 2}, {3: 4, 4: 5}])]),
    ("signed ids order as signed",
     [{-2: 1, 4: 2}, {0: 3}, {7: 4}, {-2147483648: 5}, {2147483647: 6}],
     [(2147483647, [{2147483647: 6}]), (7, [{7: 4}]), (0, [{0: 3}]), (-2, [{-2: 1, 4: 2}]),
      (-2147483648, [{-2147483648: 5}])]),
    ("identical equations are kept apart",
     [{1: 1, 2: 2}, {1: 1, 2: 2}],
     [(1, [{1: 1, 2: 2}, {1: 1, 2: 2}])]),
    ("block order does not follow input order",
     [{1: 1}, {9: 1}, {4: 1}, {9: 2}, {1: 3}],
     [(9, [{9: 1}, {9: 2}]), (4, [{4: 1}]), (1, [{1: 1}, {1: 3}])]),
    ("coefficients come back reduced", [{3: -1, 5: 1000004}], [(3, [{3: M1, 5: 1}])]),
    ("32-bit extremes as coefficients", [{1: 2147483647, 2: -2147483648}],
     [(1, [{1: 477206, 2: 522796}])]),
    ("small negatives", [{1: -1, 2: -5}], [(1, [{1: M1, 2: 999998}])]),
    ("keys come back ascending", [{9: 1, -3: 2, 4: 3}], [(-3, [{-3: 2, 4: 3, 9: 1}])]),
]


@pytest.mark.parametrize("system, expected", [c[1:] for c in GROUPING],
                         ids=[c[0] for c in GROUPING])
def test_grouping(call, system, expected):
    check(call, "ibps_to_blocks", (system,), expected)


def test_grouping_is_idempotent(call):
    system = [{5: 1, 6: 2}, {2: 3}, {5: 4}, {-1: 5, 2: 6}, {2: 7, 3: 8}, {}]
    blocks, _ = call("ibps_to_blocks", system)
    again, _ = call("ibps_to_blocks", [eq for _, eqs in blocks for eq in eqs])
    assert same(again, blocks)


# --- replacement ----------------------------------------------------------

REPLACEMENT = [
    ("empty system", 1, [], []),
    ("one equation", 1, [{1: 1, 2: 3}], []),
    ("one equation without v", 4, [{1: 1}], []),
    ("row without v comes back unnormalised", 1, [{1: 1}, {2: 4, 3: 6}], [{2: 4, 3: 6}]),
    ("proportional row cancels", 1, [{1: 1, 2: 1}, {1: 2, 2: 2}], []),
    ("single-entry rows cancel", 5, [{5: 2}, {5: 3}], []),
    ("single-entry pivot", 5, [{5: 2}, {5: 3, 7: 4}], [{7: 1}]),
    ("pivot-only and row-only entries", 1, [{1: 1, 2: 1, 3: 1}, {1: 1, 2: 1, 4: 1}],
     [{3: 1, 4: M1}]),
    ("back substitution shape", 5, [{5: 2, 9: 3}, {3: 1, 5: 4}], [{3: 1, 9: 999997}]),
    ("pivot without v, no row with v", 1, [{2: 1}, {3: 1}], [{3: 1}]),
    ("pivot without v, row with v", 1, [{2: 1}, {1: 1}], MAP_AT),
    ("failure at a later row", 1, [{2: 1}, {3: 1}, {4: 1, 1: 2}], MAP_AT),
    ("-1 is reduced before eliminating", 1, [{1: 1, 2: 1}, {1: -1, 3: 1}], [{2: 1, 3: 1}]),
    ("1000002 in place of -1", 1, [{1: 1, 2: 1}, {1: M1, 3: 1}], [{2: 1, 3: 1}]),
    ("rows keep their order", 2,
     [{2: 1, 5: 1}, {7: 1}, {2: 3, 6: 1}, {2: 1, 5: 1}, {1: 1}],
     [{7: 1}, {5: 1, 6: 333334}, {1: 1}]),
    ("negative ids", -4, [{-4: 1, -1: 2}, {-9: 2, -4: 1}], [{-9: 1, -1: 1000002}]),
]


@pytest.mark.parametrize("v, system, expected", [c[1:] for c in REPLACEMENT],
                         ids=[c[0] for c in REPLACEMENT])
def test_replacement(call, v, system, expected):
    check(call, "replace_sint", (v, system), expected)


# normalize_row and the Fermat inverse, seen through a replacement whose pivot
# is {1: 1}: the row before normalisation is the row minus integral 1.
NORMALISATION = [
    ({3: 2, 9: 999991}, {3: 1, 9: 999997}),
    ({4: 5}, {4: 1}),
    ({3: 1, 4: 7}, {3: 1, 4: 7}),
    ({3: 2, 4: 1}, {3: 1, 4: 500002}),        # inverse(2) == 500002
    ({3: 3, 4: 1}, {3: 1, 4: 666669}),        # inverse(3) == 666669
    ({3: M1, 4: 1}, {3: 1, 4: M1}),           # inverse(-1) == -1
    ({3: 999999, 4: 3}, {3: 1, 4: 250000}),   # 3 / -4
]


@pytest.mark.parametrize("row, expected", NORMALISATION)
def test_normalisation(call, row, expected):
    check(call, "replace_sint", (1, [{1: 1}, {1: 1, **row}]), [expected])


# --- forward elimination --------------------------------------------------

def blocks_left(*counts_and_total):
    *counts, total = counts_and_total
    return b"".join(b"\rBlocks left: %d / %d    " % (c, total) for c in counts) + b"\n"


FORWARD = [
    ("no blocks", [], [], blocks_left(0, 0)),
    ("empty blocks count in total", [(1, []), (2, []), (3, [])], [], blocks_left(0, 3)),
    ("single blocks, one sweep, rows descending and unnormalised",
     [(1, [{1: 2, 5: 3}]), (4, [{4: 7}]), (2, [{2: 5, 3: 1}])],
     [(4, {4: 7}), (2, {2: 5, 3: 1}), (1, {1: 2, 5: 3})], blocks_left(0, 3)),
    ("proportional second equation", [(1, [{1: 1, 2: 1}, {1: 2, 2: 2}])],
     [(1, {1: 1, 2: 1})], blocks_left(1, 0, 1)),
    ("three sweeps",
     [(2, [{2: 1, 3: 1}]), (1, [{1: 1, 2: 1}, {1: 1, 3: 1}])],
     [(3, {3: 1}), (2, {2: 1, 3: 1}), (1, {1: 1, 2: 1})], blocks_left(1, 1, 0, 2)),
    ("two sweeps of the solve example",
     [(2, [{2: 1, 3: 1, 4: 3}]), (1, [{1: 1, 2: 1, 4: 1}, {1: 1, 3: 1, 4: 2}])],
     [(3, {3: 1, 4: 2}), (2, {2: 1, 3: 1, 4: 3}), (1, {1: 1, 2: 1, 4: 1})],
     blocks_left(1, 1, 0, 2)),
    ("same smallest id in the last sweep: first one wins",
     [(5, [{1: 1}]), (6, [{1: 2}])], [(1, {1: 1})], blocks_left(0, 2)),
    ("key that is not the smallest id",
     [(7, [{1: 1, 7: 1}, {1: 1, 7: 2}])], [(7, {7: 1}), (1, {1: 1, 7: 1})],
     blocks_left(1, 1, 0, 1)),
    ("one block eliminated into a chain",
     [(1, [{1: 1, 2: 1}, {1: 1, 3: 1}, {1: 1, 4: 1}])],
     [(3, {3: 1, 4: M1}), (2, {2: 1, 3: M1}), (1, {1: 1, 2: 1})],
     blocks_left(1, 1, 0, 1)),
    ("the count exceeds the total",
     [(1, [{1: 1, 2: 1, 3: 1}, {1: 1, 2: 2}, {1: 1, 2: 3}, {1: 1, 2: 1, 4: 1},
           {1: 1, 2: 1, 5: 1}])],
     [(5, {5: 1}), (4, {4: 1, 5: M1}), (3, {3: 1, 4: M1}), (2, {2: 1, 3: M1}),
      (1, {1: 1, 2: 1, 3: 1})],
     blocks_left(1, 2, 1, 1, 0, 1)),
    ("first equation lacks the key", [(7, [{1: 1}, {7: 2}])], MAP_AT, b""),
]


@pytest.mark.parametrize("blocks, expected, output", [c[1:] for c in FORWARD],
                         ids=[c[0] for c in FORWARD])
def test_forward(call, blocks, expected, output):
    check(call, "gauss_fwd_elim", (blocks, True), expected, output)
    check(call, "gauss_fwd_elim", (blocks, False), expected)


# --- back substitution ----------------------------------------------------

def rows_solved(n, upto=None):
    return b"".join(b"\rRows solved: %d / %d    " % (k, n) for k in range(1, (upto or n) + 1))


BACKWARD = [
    ("no rows", [], [], b""),
    ("one row unchanged", [(4, {4: 3, 6: 9})], [(4, {4: 3, 6: 9})], rows_solved(1)),
    ("worked example",
     [(7, {7: 1, 9: 1}), (5, {5: 1, 7: 1}), (3, {3: 1, 5: 1, 7: 1})],
     [(7, {7: 1, 9: 1}), (5, {5: 1, 9: M1}), (3, {3: 1})], rows_solved(3)),
    ("a cancelled step keeps the row", [(5, {5: 1}), (3, {5: 2})],
     [(5, {5: 1}), (3, {5: 2})], rows_solved(2)),
    ("rows given by hand come back reduced", [(2, {2: -1, 3: 5}), (1, {1: -2, 2: 1})],
     [(2, {2: M1, 3: 5}), (1, {1: 1, 3: 499999})], rows_solved(2)),
    ("row without earlier pivots unchanged", [(8, {8: 2}), (3, {3: 4, 5: 6})],
     [(8, {8: 2}), (3, {3: 4, 5: 6})], rows_solved(2)),
    ("earlier row lacks its pivot", [(5, {5: 1}), (4, {6: 1}), (3, {3: 1, 4: 1})],
     MAP_AT, rows_solved(3, upto=2)),
]


@pytest.mark.parametrize("rows, expected, output", [c[1:] for c in BACKWARD],
                         ids=[c[0] for c in BACKWARD])
def test_backward(call, rows, expected, output):
    check(call, "gauss_bwd_elim", (rows, True), expected, output)
    check(call, "gauss_bwd_elim", (rows, False), expected)


# --- solve ----------------------------------------------------------------

def announced(b, fwd, r, bwd):
    return (b"Performing forward elimination on %d blocks...\n" % b + fwd
            + b"\nPerforming back substitution on %d rows...\n" % r + bwd)


SOLVE = [
    ("empty system", [], [], announced(0, blocks_left(0, 0), 0, b"")),
    ("only empty equations", [{}, {}], [], announced(0, blocks_left(0, 0), 0, b"")),
    ("three single blocks",
     [{7: 1, 9: 1}, {5: 1, 7: 1}, {3: 1, 5: 1, 7: 1}],
     [(7, {7: 1, 9: 1}), (5, {5: 1, 9: M1}), (3, {3: 1})],
     announced(3, blocks_left(0, 3), 3, rows_solved(3))),
    ("one integral left unreduced",
     [{1: 1, 2: 1, 4: 1}, {1: 1, 3: 1, 4: 2}, {2: 1, 3: 1, 4: 3}],
     [(3, {3: 1, 4: 2}), (2, {2: 1, 4: 1}), (1, {1: 1})],
     announced(2, blocks_left(1, 1, 0, 2), 3, rows_solved(3))),
    ("empty equations take no part",
     [{}, {2: 1, 3: 1}, {}, {1: 1, 3: 1}],
     [(2, {2: 1, 3: 1}), (1, {1: 1, 3: 1})],
     announced(2, blocks_left(0, 2), 2, rows_solved(2))),
    ("dependent equations vanish",
     [{1: 1, 2: 1}, {1: 2, 2: 2}, {1: 3, 2: 3}],
     [(1, {1: 1, 2: 1})],
     announced(1, blocks_left(1, 0, 1), 1, rows_solved(1))),
]


@pytest.mark.parametrize("system, expected, output", [c[1:] for c in SOLVE],
                         ids=[c[0] for c in SOLVE])
def test_solve(call, system, expected, output):
    check(call, "solve_ibps", (system, True), expected, output)
    check(call, "solve_ibps", (system, False), expected)
