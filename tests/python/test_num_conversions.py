"""What the module accepts, what it rejects, and how it hands values back."""

import collections.abc
import copy
import types
from decimal import Decimal
from fractions import Fraction

import pytest

from conftest import same

M1 = 1000002


class FrozenMap(collections.abc.Mapping):
    """A hashable collections.abc.Mapping (so it can sit in sets and keys)."""

    def __init__(self, pairs):
        self._pairs = list(dict(pairs).items())

    def __getitem__(self, key):
        for k, v in self._pairs:
            if k == key:
                return v
        raise KeyError(key)

    def __iter__(self):
        return iter(k for k, _ in self._pairs)

    def __len__(self):
        return len(self._pairs)

    def __hash__(self):
        return hash(tuple(self._pairs))


class PairMapping:
    """Not a collections.abc.Mapping: __getitem__ plus a callable items()
    that yields its pairs in the given order, repeated keys included."""

    def __init__(self, *pairs):
        self._pairs = pairs

    def __getitem__(self, key):
        for k, v in self._pairs:
            if k == key:
                return v
        raise KeyError(key)

    def items(self):
        return list(self._pairs)


class Idx:
    """An object with __index__ only."""

    def __init__(self, value):
        self.value = value

    def __index__(self):
        return self.value


class FloatSub(float):
    pass


class Truncating:
    """A number object whose __int__ drops the fraction, as float's does."""

    def __init__(self, value):
        self.value = value

    def __int__(self):
        return int(self.value)


# --- accepted kinds ---------------------------------------------------------

ACCEPTED = [
    ("system as tuple", "ibps_to_blocks", lambda: (({2: 1}, {1: 1}),),
     [(2, [{2: 1}]), (1, [{1: 1}])]),
    ("system as generator", "ibps_to_blocks", lambda: (({k: 1} for k in (1, 2)),),
     [(2, [{2: 1}]), (1, [{1: 1}])]),
    ("system as frozenset", "ibps_to_blocks", lambda: (frozenset([FrozenMap({4: 3})]),),
     [(4, [{4: 3}])]),
    ("system as set", "solve_ibps", lambda: ({FrozenMap({4: 3, 5: 1})}, False),
     [(4, {4: 3, 5: 1})]),
    ("system as dict values view", "ibps_to_blocks",
     lambda: ({"a": {3: 1}, "b": {3: 2}}.values(),), [(3, [{3: 1}, {3: 2}])]),
    ("system as map object", "ibps_to_blocks", lambda: (map(dict, [[(1, 3)], [(2, 4)]]),),
     [(2, [{2: 4}]), (1, [{1: 3}])]),
    ("replace system as generator", "replace_sint",
     lambda: (1, (eq for eq in [{1: 1, 2: 1}, {1: 1, 3: 1}])), [{2: 1, 3: M1}]),
    ("rows as dict items view", "gauss_bwd_elim",
     lambda: ({2: {2: 1, 3: 1}, 1: {1: 1, 2: 1}}.items(), False),
     [(2, {2: 1, 3: 1}), (1, {1: 1, 3: M1})]),
    ("rows as zip object", "gauss_bwd_elim",
     lambda: (zip([2, 1], [{2: 1, 3: 1}, {1: 1, 2: 1}]), False),
     [(2, {2: 1, 3: 1}), (1, {1: 1, 3: M1})]),
    ("blocks as dict items view", "gauss_fwd_elim",
     lambda: ({2: [{2: 1}], 1: [{1: 1}]}.items(), False), [(2, {2: 1}), (1, {1: 1})]),
    ("blocks as dict keys view", "gauss_fwd_elim",
     lambda: ({(3, (FrozenMap({3: 1}),)): None}.keys(), False), [(3, {3: 1})]),
    ("blocks as set", "gauss_fwd_elim", lambda: ({(3, ()), (4, ())}, False), []),
    ("block as two-element list", "gauss_fwd_elim", lambda: ([[3, [{3: 1}]]], False),
     [(3, {3: 1})]),
    ("row as two-element list", "gauss_bwd_elim", lambda: ([[3, {3: 5}]], False),
     [(3, {3: 5})]),
    ("equation as collections.abc.Mapping", "ibps_to_blocks",
     lambda: ([FrozenMap({9: 1, 2: 3})],), [(2, [{2: 3, 9: 1}])]),
    ("equation as mappingproxy", "ibps_to_blocks",
     lambda: ([types.MappingProxyType({5: 6})],), [(5, [{5: 6}])]),
    ("equation as mapping with items()", "ibps_to_blocks",
     lambda: ([PairMapping((7, 1), (6, 2))],), [(6, [{6: 2, 7: 1}])]),
    ("row equation as collections.abc.Mapping", "gauss_bwd_elim",
     lambda: ([(5, FrozenMap({5: 2}))], False), [(5, {5: 2})]),
    ("__index__ objects everywhere", "replace_sint",
     lambda: (Idx(1), [{Idx(1): Idx(1), Idx(2): Idx(1)}, {Idx(1): Idx(-1), 3: 1}]),
     [{2: 1, 3: 1}]),
    ("__index__ keys and pivot ids", "gauss_fwd_elim",
     lambda: ([(Idx(3), [{3: Idx(2)}])], False), [(3, {3: 2})]),
    ("bools are 0 and 1", "ibps_to_blocks", lambda: ([{True: True, False: 2}],),
     [(0, [{0: 2, 1: 1}])]),
    ("bool as v", "replace_sint", lambda: (True, [{1: 1}, {1: 2, 2: 2}]), [{2: 1}]),
    ("number objects whose int() is exact", "ibps_to_blocks",
     lambda: ([{1: Decimal(5), 2: Decimal(-1), Fraction(6, 2): Fraction(14, 2)}],),
     [(1, [{1: 5, 2: M1, 3: 7}])]),
    ("the first of two keys that convert alike wins", "ibps_to_blocks",
     lambda: ([PairMapping((Idx(1), 5), (1, 7))],), [(1, [{1: 5}])]),
    ("int subclass", "ibps_to_blocks", lambda: ([{type("I", (int,), {})(4): 9}],),
     [(4, [{4: 9}])]),
]


@pytest.mark.parametrize("name, make_args, expected", [c[1:] for c in ACCEPTED],
                         ids=[c[0] for c in ACCEPTED])
def test_accepted(call_num, name, make_args, expected):
    got, _ = call_num(name, *make_args())
    assert same(got, expected), got


def test_generator_is_consumed(num):
    gen = ({k: 1} for k in range(3))
    num.ibps_to_blocks(gen)
    assert list(gen) == []


# --- rejections -------------------------------------------------------------

REJECTED = [
    ("list iterator as system", lambda m: m.ibps_to_blocks(iter([{1: 1}]))),
    ("list iterator in solve", lambda m: m.solve_ibps(iter([{1: 1}]), False)),
    ("list iterator as rows", lambda m: m.gauss_bwd_elim(iter([(1, {1: 1})]), False)),
    ("dict as system", lambda m: m.ibps_to_blocks({0: {1: 1}})),
    ("dict as replace system", lambda m: m.replace_sint(1, {0: {1: 1}, 1: {1: 2}})),
    ("dict as blocks", lambda m: m.gauss_fwd_elim({1: [{1: 1}]}, False)),
    ("dict as rows", lambda m: m.gauss_bwd_elim({1: {1: 1}}, False)),
    ("str as system", lambda m: m.ibps_to_blocks("ab")),
    ("bytes as system", lambda m: m.ibps_to_blocks(b"ab")),
    ("None as system", lambda m: m.ibps_to_blocks(None)),
    ("list in place of a mapping", lambda m: m.ibps_to_blocks([[(1, 2)]])),
    ("float coefficient", lambda m: m.ibps_to_blocks([{1: 1.0}])),
    ("float subclass coefficient", lambda m: m.ibps_to_blocks([{1: FloatSub(1)}])),
    ("float id", lambda m: m.ibps_to_blocks([{1.0: 1}])),
    ("float v", lambda m: m.replace_sint(1.0, [])),
    ("float block key", lambda m: m.gauss_fwd_elim([(1.0, [])], False)),
    ("float pivot id", lambda m: m.gauss_bwd_elim([(1.0, {})], False)),
    ("str coefficient", lambda m: m.ibps_to_blocks([{1: "1"}])),
    ("Fraction coefficient that int() truncates", lambda m: m.ibps_to_blocks([{1: Fraction(7, 2)}])),
    ("Fraction below one", lambda m: m.solve_ibps([{1: 1, 2: Fraction(1, 2)}], False)),
    ("Decimal coefficient that int() truncates", lambda m: m.ibps_to_blocks([{1: Decimal("2.5")}])),
    ("Fraction id", lambda m: m.ibps_to_blocks([{Fraction(3, 2): 1}])),
    ("Decimal v", lambda m: m.replace_sint(Decimal("1.5"), [])),
    ("Fraction block key", lambda m: m.gauss_fwd_elim([(Fraction(1, 2), [])], False)),
    ("Decimal pivot id", lambda m: m.gauss_bwd_elim([(Decimal("0.5"), {})], False)),
    ("number object that int() truncates", lambda m: m.ibps_to_blocks([{1: Truncating(2.5)}])),
    ("coefficient 2**31", lambda m: m.ibps_to_blocks([{1: 2147483648}])),
    ("coefficient -2**31-1", lambda m: m.ibps_to_blocks([{1: -2147483649}])),
    ("huge coefficient", lambda m: m.ibps_to_blocks([{1: 10 ** 30}])),
    ("id 2**31", lambda m: m.ibps_to_blocks([{2147483648: 1}])),
    ("id -2**31-1", lambda m: m.ibps_to_blocks([{-2147483649: 1}])),
    ("v out of range", lambda m: m.replace_sint(2147483648, [])),
    ("block key out of range", lambda m: m.gauss_fwd_elim([(-2147483649, [])], False)),
    ("pivot id out of range", lambda m: m.gauss_bwd_elim([(2147483648, {})], False)),
    ("three-element block", lambda m: m.gauss_fwd_elim([(1, [{1: 1}], 0)], False)),
    ("one-element block", lambda m: m.gauss_fwd_elim([(1,)], False)),
    ("three-element row", lambda m: m.gauss_bwd_elim([(1, {1: 1}, 0)], False)),
    ("keyword verbose", lambda m: m.solve_ibps([], verbose=True)),
    ("keyword system", lambda m: m.ibps_to_blocks(system=[])),
    ("keyword id", lambda m: m.replace_sint(id=1, system=[])),
    ("solve without verbose", lambda m: m.solve_ibps([])),
    ("forward without verbose", lambda m: m.gauss_fwd_elim([])),
    ("backward without verbose", lambda m: m.gauss_bwd_elim([])),
    ("replace without system", lambda m: m.replace_sint(1)),
    ("grouping without system", lambda m: m.ibps_to_blocks()),
    ("surplus argument", lambda m: m.ibps_to_blocks([], False)),
    ("surplus argument to solve", lambda m: m.solve_ibps([], False, False)),
    ("verbose as str", lambda m: m.solve_ibps([], "yes")),
    ("verbose as list", lambda m: m.gauss_fwd_elim([], [1])),
]


@pytest.mark.parametrize("invoke", [c[1] for c in REJECTED], ids=[c[0] for c in REJECTED])
def test_rejected(num, capfdbinary, invoke):
    with pytest.raises(TypeError) as info:
        invoke(num)
    assert "incompatible function arguments" in str(info.value)
    assert capfdbinary.readouterr().out == b""


def test_rejection_text_names_function_and_signature(num):
    with pytest.raises(TypeError) as info:
        num.solve_ibps([{1: 1.5}], True)
    text = str(info.value)
    assert text.startswith("solve_ibps(): incompatible function arguments.")
    assert "1." in text and "Invoked with:" in text


def test_rejected_call_prints_nothing(num, capfdbinary):
    for invoke in (lambda: num.solve_ibps([{1: 1}, {2: 1.0}], True),
                   lambda: num.gauss_fwd_elim([(1, [{1: 1}]), (2, [{2: 2147483648}])], True),
                   lambda: num.gauss_bwd_elim([(1, {1: 1}), (2, {2: 1}, 3)], True)):
        with pytest.raises(TypeError):
            invoke()
    assert capfdbinary.readouterr().out == b""


# --- reduction into the field -------------------------------------------------

FROM_INT = [
    (1, 1), (-1, M1), (-5, 999998), (M1, M1), (1000004, 1), (-1000002, 1),
    (2000007, 1), (2147483647, 477206), (-2147483648, 522796), (-2147483647, 522797),
]


@pytest.mark.parametrize("given, value", FROM_INT)
def test_reduction_into_the_field(call_num, given, value):
    got, _ = call_num("ibps_to_blocks", [{1: given}])
    assert same(got, [(1, [{1: value}])])
    got, _ = call_num("gauss_bwd_elim", [(1, {1: given})], False)
    assert same(got, [(1, {1: value})])


def test_ids_and_keys_are_copied_unchanged(call_num):
    lo, hi = -2147483648, 2147483647
    got, _ = call_num("ibps_to_blocks", [{hi: 1, lo: 2}])
    assert same(got, [(lo, [{lo: 2, hi: 1}])])
    got, _ = call_num("gauss_bwd_elim", [(hi, {5: 1}), (lo, {lo: 1})], False)
    assert same(got, [(hi, {5: 1}), (lo, {lo: 1})])
    got, _ = call_num("replace_sint", lo, [{lo: 1, hi: 1}, {lo: 1}])
    assert same(got, [{hi: 1}])
    got, _ = call_num("gauss_fwd_elim", [(hi, [{lo: 3}])], False)
    assert same(got, [(lo, {lo: 3})])


@pytest.mark.parametrize("name, make_args, expected", [
    ("ibps_to_blocks", lambda: ([{9: 1, -3: 2, 4: 3, 0: 4}],),
     [(-3, [{-3: 2, 0: 4, 4: 3, 9: 1}])]),
    ("replace_sint", lambda: (1, [{1: 1}, {9: 1, 3: 2, 5: 3}]), [{3: 2, 5: 3, 9: 1}]),
    ("gauss_bwd_elim", lambda: ([(2, {8: 1, 2: 1, 5: 1})], False), [(2, {2: 1, 5: 1, 8: 1})]),
    ("gauss_fwd_elim", lambda: ([(2, [{8: 1, 2: 1, 5: 1}])], False),
     [(2, {2: 1, 5: 1, 8: 1})]),
    ("solve_ibps", lambda: ([FrozenMap([(8, 1), (2, 1), (5, 1)])], False),
     [(2, {2: 1, 5: 1, 8: 1})]),
], ids=lambda v: v if isinstance(v, str) else None)
def test_returned_keys_ascend(call_num, name, make_args, expected):
    got, _ = call_num(name, *make_args())
    assert same(got, expected)


# --- ownership ------------------------------------------------------------------

def _dicts(obj):
    if isinstance(obj, dict):
        yield obj
    elif isinstance(obj, (list, tuple)):
        for x in obj:
            yield from _dicts(x)


def _containers(obj):
    if isinstance(obj, (dict, list, tuple)):
        yield obj
        if isinstance(obj, dict):
            return
        for x in obj:
            yield from _containers(x)


OWNERSHIP = [
    ("ibps_to_blocks", lambda: ([{1: 1, 2: 3}, {1: 2}, {4: -1}],)),
    ("replace_sint", lambda: (1, [{1: 1}, {2: 4, 3: 6}, {1: 2, 5: 1}])),
    ("gauss_fwd_elim", lambda: ([(4, [{4: 7}]), (1, [{1: 2, 5: 3}, {1: 1}])], False)),
    ("gauss_bwd_elim", lambda: ([(4, {4: 3, 6: 9}), (2, {2: -1, 4: 1})], False)),
    ("solve_ibps", lambda: ([{1: 1, 2: 3}, {2: 4}, {1: -7, 3: 1}], False)),
]


@pytest.mark.parametrize("name, make_args", OWNERSHIP, ids=[c[0] for c in OWNERSHIP])
def test_results_are_new_and_arguments_unchanged(num, name, make_args):
    args = make_args()
    before = copy.deepcopy(args)
    result = getattr(num, name)(*args)
    assert args == before
    assert [list(d.items()) for d in _dicts(args)] == [list(d.items()) for d in _dicts(before)]
    given = {id(c) for c in _containers(args)}
    assert result and all(id(c) not in given for c in _containers(result))
    # Changing what came back leaves the arguments alone.
    for d in _dicts(result):
        for k in d:
            d[k] = -1
    assert args == before


def test_returned_values_are_field_elements(call_num, rng, rounds):
    for _ in range(rounds(60)):
        system = [{rng.randint(-4, 6): rng.randint(-2 ** 31, 2 ** 31 - 1)
                   for _ in range(rng.randint(1, 4))} for _ in range(rng.randint(1, 6))]
        for name, args in [("ibps_to_blocks", (system,)),
                           ("replace_sint", (rng.randint(-4, 6), system)),
                           ("solve_ibps", (system, False)),
                           ("gauss_bwd_elim", ([(min(e), e) for e in system], False))]:
            got, _ = call_num(name, *args)
            if isinstance(got, BaseException):
                continue
            for d in _dicts(got):
                assert all(type(c) is int and 0 <= c <= M1 for c in d.values()), (name, args)
                assert all(type(k) is int for k in d), (name, args)
