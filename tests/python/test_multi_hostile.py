"""veldra_multi against hostile and careless callers: no crash, no silent change of a value,
exhausted memory raises MemoryError with the interpreter alive, threads leave no memory behind,
and polynomials in other variables are refused.

Every case runs in a fresh interpreter, so that a case that crashes fails its test instead of
ending the run."""

import pytest

from hostile import CALL, LATE_TYPE_ERROR_CHILD, UNDER_ASAN, VM_SIZE, run_child

MULTI = ("import veldra_multi\nfrom veldra_multi import MultiPoly as M\nV = ('x', 's')\n"
         "def P(value=1):\n    return M(V, value)\n")
REJECTED = "TypeError"
MUTATED = ("ok", REJECTED)

# A MultiPoly instance whose C++ value was never constructed, in the name u.
UNINITIALISED = {
    "MultiPoly.__new__": "u = M.__new__(M)\n",
    "subclass.__new__": "class S(M):\n    pass\nu = S.__new__(S)\n",
    "subclass skipping the base __init__": "class S(M):\n    def __init__(self): pass\n"
                                           "u = S.__new__(S)\nS.__init__(u)\n",
}

# Every place where a MultiPoly may be given: as coefficient, argument, operand or self.
PLACES = {
    "ibps_to_blocks coefficient": "veldra_multi.ibps_to_blocks([{1: P()}, {1: u, 2: P()}])",
    "replace_sint coefficient": "veldra_multi.replace_sint(1, [{1: P(), 2: u}, {1: P(2)}])",
    "gauss_fwd_elim coefficient": "veldra_multi.gauss_fwd_elim([(1, [{1: u}, {1: P(), 2: P(3)}])])",
    "gauss_bwd_elim coefficient": "veldra_multi.gauss_bwd_elim([(2, {2: P()}), (1, {1: P(), 2: u})])",
    "solve_ibps coefficient": "veldra_multi.solve_ibps([{1: P(), 2: u}], False)",
    "select_equations coefficient": "veldra_multi.select_equations([{1: P(), 2: u}])",
    "system element": "veldra_multi.ibps_to_blocks([u])",
    "self of __str__": "str(u)",
    "self of __repr__": "repr(u)",
    "self of get_terms": "u.get_terms()",
    "self of get_terms by the class": "M.get_terms(u)",
    "self of variables": "u.variables",
    "self of evaluate": "u.evaluate([1, 2])",
    "self of is_zero": "u.is_zero()",
    "self of __hash__": "hash(u)",
    "self of __getstate__": "u.__getstate__()",
    "self of gcd": "u.gcd(P())",
    "argument of gcd": "P().gcd(u)",
    "argument of divexact": "P().divexact(u)",
    "self of +": "u + P()",
    "operand of +": "P() + u",
    "operand of *": "P() * u",
    "self of unary -": "-u",
    "pickling": "__import__('pickle').dumps(u)",
}

# Prints "standard TypeError" when call() fails with pybind11's text for an argument mismatch or,
# for an operator, Python's text for operands that do not support it.
STANDARD_TEXT = """
try:
    call()
except TypeError as error:
    text = str(error)
    standard = ("incompatible function arguments" in text or "unsupported operand" in text
                or "bad operand" in text)
    print("standard TypeError" if standard else text)
else:
    print("ok")
"""


@pytest.mark.parametrize("place", PLACES)
@pytest.mark.parametrize("kind", UNINITIALISED)
def test_uninitialised_multi_poly_is_refused(kind, place):
    setup = UNINITIALISED[kind] + "call = lambda: " + PLACES[place] + "\n"
    assert run_child(MULTI + setup + STANDARD_TEXT) == "standard TypeError"


def test_subclass_that_skips_the_base_init_cannot_be_made():
    setup = "class S(M):\n    def __init__(self): pass\ncall = S\n"
    assert run_child(MULTI + setup + CALL) == REJECTED


def test_uninitialised_multi_poly_works_once_initialised():
    code = MULTI + ("u = M.__new__(M)\nM.__init__(u, V, {(1, 0): 2})\n"
                    "print(veldra_multi.solve_ibps([{1: u, 2: P(4)}], False)[0][1][2], u)\n")
    assert run_child(code) == "4 2*x"


def case(name, setup, outcomes, *marks):
    """A case: its setup defines call(), and its outcome is "ok" or the name of the exception
    that call() raises."""
    return pytest.param(setup, outcomes, id=name, marks=marks)


CLEARS = "class K:\n    def __init__(self, d, v): self.d, self.v = d, v\n" \
         "    def __index__(self):\n        self.d.clear()\n        return self.v\n"

CASES = [
    case("coefficient that is no MultiPoly", "class Q:\n    pass\n"
         "call = lambda: veldra_multi.solve_ibps([{1: Q()}], False)", (REJECTED,)),
    case("key whose index raises", "class K:\n    def __index__(self): raise ValueError('k')\n"
         "call = lambda: veldra_multi.ibps_to_blocks([{K(): P()}])", (REJECTED,)),
    case("list holding itself", "s = []\ns.append(s)\ncall = lambda: veldra_multi.solve_ibps(s, False)",
         (REJECTED,)),
    case("generator raises midway",
         "def g():\n    yield {1: P()}\n    raise RuntimeError('boom')\n"
         "call = lambda: veldra_multi.ibps_to_blocks(g())", ("RuntimeError",)),
    case("system dict cleared by its key", CLEARS + "d = {}\nd[K(d, 1)] = P(7)\n"
         "call = lambda: veldra_multi.solve_ibps([d], False)", MUTATED),
    case("system list cleared by a key", "class K:\n    def __index__(self):\n"
         "        system.clear()\n        return 1\n"
         "system = [{K(): P()}, {2: P()}, {3: P()}]\n"
         "call = lambda: veldra_multi.ibps_to_blocks(system)", MUTATED),
    case("dict value replaced by its key", "class K:\n    def __index__(self):\n"
         "        d[self] = P(9)\n        return 1\n"
         "d = {K(): M(V, {(1, 2): 3})}\ncall = lambda: veldra_multi.replace_sint(1, [d])", MUTATED),
    case("terms cleared by an exponent", CLEARS + "t = {}\nt[(K(t, 1), 2)] = 5\nt[(0, 0)] = 1\n"
         "def call():\n    assert M(V, t).get_terms() in ({(1, 2): 5, (0, 0): 1}, {(1, 2): 5})",
         ("ok",)),
    case("terms cleared by a coefficient", CLEARS + "t = {}\nt[(0, 1)] = 2\nt[(1, 0)] = K(t, 3)\n"
         "def call():\n    assert M(V, t).get_terms() == {(1, 0): 3, (0, 1): 2}", ("ok",)),
    case("exponent whose index raises", "class K:\n    def __index__(self): raise ValueError('k')\n"
         "call = lambda: M(V, {(K(), 1): 1})", ("ValueError",)),
    case("mapping whose items raise", "class T(dict):\n    def items(self): raise KeyError('k')\n"
         "call = lambda: M(V, T({(1, 1): 1}))", ("ok", "KeyError")),
    case("variables that are no strings", "call = lambda: M([1, 2], 1)", (REJECTED,)),
    case("a system in two sets of variables", "call = lambda: veldra_multi.solve_ibps("
         "[{1: P(), 2: P()}] * 1000 + [{1: M(('x', 't'), 1)}], False)", (REJECTED,)),
    case("a selection in two sets of variables", "call = lambda: veldra_multi.select_equations("
         "[{1: P()}] * 1000 + [{1: M(('x',), 1)}], [1])", (REJECTED,)),
    case("an operation in two sets of variables", "call = lambda: P() * M(('s', 'x'), 1)",
         (REJECTED,)),
    case("a state of the wrong shape", "call = lambda: M.__new__(M).__setstate__((V,))", (REJECTED,)),
    case("a state whose terms are no mapping", "call = lambda: M.__new__(M).__setstate__((V, [1]))",
         (REJECTED,)),
    case("a state whose variables are no strings",
         "call = lambda: M.__new__(M).__setstate__(((1, 2), {}))", (REJECTED,)),
]


@pytest.mark.parametrize("setup, outcomes", CASES)
def test_hostile_call_fails_cleanly(setup, outcomes):
    assert run_child(MULTI + setup + CALL) in outcomes


# --- exhausted memory ---------------------------------------------------------

# Builds its arguments, lowers the address-space limit to the process's size plus the given
# number of MB, makes the call, lifts the limit, checks that the arguments are unchanged and that
# the module still computes, and prints "ok" or "MemoryError". Coefficients of 2**62 and more are
# GMP integers, so that both FLINT and GMP allocate.
MEMORY_CHILD = MULTI + """
import pickle
import resource

name, extra = sys.argv[1], int(sys.argv[2])
m, k = 20_000, 60
big = M(V, {(i, i % 7): 2 ** 62 + i for i in range(m)})
# 302,500 terms made by FLINT, so that no freed Python objects leave room for their text.
huge = (M(V, {(i, 0): 2 ** 63 - 1 - i for i in range(550)}) * M(V, {(0, j): 2 ** 62 + j for j in range(550)})
        if name in ("str", "get_terms", "pickle") else big)
one, two, three = P(1), P(2), P(3)
system = [{1: one, 2: one, 5: big}] + [{1: one, 3: two, 4: three} for _ in range(k)]
repeated = [{1: one, 5: big} for _ in range(k)]
rows = [(1000, {1000: one, 2000: big})] + [(j, {j: one, 1000: one}) for j in range(k, 0, -1)]
blocks = veldra_multi.ibps_to_blocks(system)
terms = {(i, 0): 2 ** 62 + i for i in range(400_000)}
calls = {
    "MultiPoly": lambda: M(V, terms),
    "str": lambda: str(huge),
    "get_terms": lambda: huge.get_terms(),
    "pickle": lambda: pickle.dumps(huge),
    "product": lambda: big * big,
    "ibps_to_blocks": lambda: veldra_multi.ibps_to_blocks(repeated),
    "replace_sint": lambda: veldra_multi.replace_sint(1, system),
    "gauss_fwd_elim": lambda: veldra_multi.gauss_fwd_elim(blocks, False),
    "gauss_bwd_elim": lambda: veldra_multi.gauss_bwd_elim(rows, False),
    "solve_ibps": lambda: veldra_multi.solve_ibps(system, False),
}


def fingerprint():
    shapes = [[(i, id(p)) for i, p in e.items()] for e in system + repeated]
    shapes += [(key, [(i, id(p)) for i, p in e.items()]) for key, e in rows]
    return shapes, [hash(p) for p in (big, huge, one, two, three)]


def small():
    x = M(V, {(1, 0): 1})
    return str(veldra_multi.solve_ibps([{1: x + 1, 2: P(2 ** 62)}, {1: P(3), 2: x}], False))


before, expected = fingerprint(), small()
_, hard = resource.getrlimit(resource.RLIMIT_AS)
resource.setrlimit(resource.RLIMIT_AS, (vm_size() + extra * 2 ** 20, hard))
try:
    result = calls[name]()
    outcome = "ok"
except MemoryError:
    result, outcome = None, "MemoryError"
del result
resource.setrlimit(resource.RLIMIT_AS, (hard, hard))
assert fingerprint() == before, "arguments changed"
assert small() == expected, "the module computes no longer"
print(outcome)
"""

CALLS = ["MultiPoly", "str", "get_terms", "pickle", "product", "ibps_to_blocks", "replace_sint",
         "gauss_fwd_elim", "gauss_bwd_elim", "solve_ibps"]


@pytest.mark.skipif(UNDER_ASAN, reason="AddressSanitizer reserves more address space than any limit")
@pytest.mark.parametrize("extra_mb", [1, 16, 256])
@pytest.mark.parametrize("name", CALLS)
def test_exhausted_memory_raises_memory_error(name, extra_mb):
    outcome = run_child(VM_SIZE + MEMORY_CHILD, name, str(extra_mb))
    assert outcome == "MemoryError" if extra_mb == 1 else outcome in ("ok", "MemoryError")


# Makes MultiPoly objects under an address-space limit of the process's size plus the given
# number of KB until memory runs out, lifts the limit, checks that the module still computes and
# prints what stopped it.
CREATION_CHILD = MULTI + """
import resource

extra = int(sys.argv[1])
kept = []
_, hard = resource.getrlimit(resource.RLIMIT_AS)
resource.setrlimit(resource.RLIMIT_AS, (vm_size() + extra * 2 ** 10, hard))
try:
    while True:
        kept.append(M(V, {(1, 2): 3}))
except MemoryError:
    pass
try:
    M(V, 1)
    outcome = "ok"
except MemoryError:
    outcome = "MemoryError"
del kept
resource.setrlimit(resource.RLIMIT_AS, (hard, hard))
assert str(veldra_multi.solve_ibps([{1: M(V, {(1, 0): 1}) + 1, 2: P(2)}], False)) == "[(1, {1: x+1, 2: 2})]"
print(outcome)
"""


@pytest.mark.skipif(UNDER_ASAN, reason="AddressSanitizer reserves more address space than any limit")
@pytest.mark.parametrize("extra_kb", [1024, 4096, 8192, 16384])
def test_creation_in_exhausted_memory_raises_memory_error(extra_kb):
    assert run_child(VM_SIZE + CREATION_CHILD, str(extra_kb)) in ("ok", "MemoryError")


@pytest.mark.skipif(UNDER_ASAN, reason="AddressSanitizer reserves more address space than any limit")
@pytest.mark.parametrize("extra_mb", [64, 76, 256])
def test_type_error_under_exhausted_memory_is_raised(extra_mb):
    outcome = run_child(LATE_TYPE_ERROR_CHILD, "veldra_multi", str(extra_mb))
    if extra_mb == 256:
        assert outcome == "standard TypeError"
    else:
        assert outcome in ("standard TypeError", "MemoryError")


# --- threads ------------------------------------------------------------------

# Each short-lived thread makes coefficients of 2**62 and more, which fill FLINT's per-thread
# caches; the resident size may grow by the threads' stacks and malloc's arenas, not by a cache
# per thread.
THREADS_CHILD = MULTI + """
import threading


def resident():
    with open("/proc/self/statm") as statm:
        return int(statm.read().split()[1]) * 4096


def work():
    p = M(V, {(1, 0): 2 ** 62, (0, 1): 2 ** 63 - 1})
    veldra_multi.solve_ibps([{1: p, 2: P(2 ** 62)}, {1: P(3), 2: p * p}], False)


def run(count):
    for _ in range(count):
        thread = threading.Thread(target=work)
        thread.start()
        thread.join()


run(20)
before = resident()
run(300)
print((resident() - before) // 2 ** 20)
"""


@pytest.mark.skipif(UNDER_ASAN, reason="AddressSanitizer holds freed memory in quarantine")
def test_threads_leave_no_flint_caches_behind():
    assert int(run_child(THREADS_CHILD)) < 16


# Threads that share polynomials, and so their variables, and reduce with them at once.
SHARED_CHILD = MULTI + """
import threading

x, s = M(V, {(1, 0): 1}), M(V, {(0, 1): 1})
system = [{k: x + k, k + 1: s * k + 1, k + 2: x * s} for k in range(1, 60)]
expected = str(veldra_multi.solve_ibps(system, False))
results = []


def work():
    for _ in range(5):
        results.append(str(veldra_multi.solve_ibps(system, False)) == expected)
        results.append(str(x * s + x) == "x*s+x")


threads = [threading.Thread(target=work) for _ in range(8)]
for thread in threads:
    thread.start()
for thread in threads:
    thread.join()
print(all(results) and len(results) == 80)
"""


def test_threads_sharing_polynomials_agree():
    assert run_child(SHARED_CHILD) == "True"
