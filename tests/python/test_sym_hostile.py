"""veldra against hostile and careless callers: no crash, no silent change of a value, exhausted
memory raises MemoryError with the interpreter alive, and threads leave no memory behind.

Every case runs in a fresh interpreter, so that a case that crashes fails its test instead of
ending the run."""

import pytest

from hostile import CALL, LATE_TYPE_ERROR_CHILD, UNDER_ASAN, VM_SIZE, run_child

SYM = "import veldra\nfrom veldra import FlintPoly as F\n"
REJECTED = "TypeError"
MUTATED = ("ok", REJECTED)

# A FlintPoly instance whose C++ value was never constructed, in the name u.
UNINITIALISED = {
    "FlintPoly.__new__": "u = F.__new__(F)\n",
    "subclass.__new__": "class S(F):\n    pass\nu = S.__new__(S)\n",
    "subclass skipping the base __init__": "class S(F):\n    def __init__(self): pass\n"
                                           "u = S.__new__(S)\nS.__init__(u)\n",
}

# Every place where a FlintPoly may be given: as coefficient, argument, element or self.
PLACES = {
    "ibps_to_blocks coefficient": "veldra.ibps_to_blocks([{1: F(1)}, {1: u, 2: F(1)}])",
    "replace_sint coefficient": "veldra.replace_sint(1, [{1: F(1), 2: u}, {1: F(2)}])",
    "gauss_fwd_elim coefficient": "veldra.gauss_fwd_elim([(1, [{1: u}, {1: F(1), 2: F(3)}])])",
    "gauss_bwd_elim coefficient": "veldra.gauss_bwd_elim([(2, {2: F(1)}), (1, {1: F(1), 2: u})])",
    "solve_ibps coefficient": "veldra.solve_ibps([{1: F(1), 2: u}], False)",
    "replace_sint id": "veldra.replace_sint(u, [{1: F(1)}])",
    "verbose": "veldra.solve_ibps([{1: F(1)}], u)",
    "system element": "veldra.ibps_to_blocks([u])",
    "FlintPoly argument": "F(u)",
    "FlintPoly list element": "F([1, u])",
    "self of __str__": "str(u)",
    "self of __repr__": "repr(u)",
    "self of get_coeffs": "u.get_coeffs()",
    "self of get_coeffs by the class": "F.get_coeffs(u)",
}

# Prints "standard TypeError" when call() fails with pybind11's text for an argument mismatch.
STANDARD_TEXT = """
try:
    call()
except TypeError as error:
    text = str(error)
    standard = "incompatible function arguments" in text or "incompatible constructor" in text
    print("standard TypeError" if standard else text)
else:
    print("ok")
"""


@pytest.mark.parametrize("place", PLACES)
@pytest.mark.parametrize("kind", UNINITIALISED)
def test_uninitialised_flint_poly_is_refused(kind, place):
    setup = UNINITIALISED[kind] + "call = lambda: " + PLACES[place] + "\n"
    assert run_child(SYM + setup + STANDARD_TEXT) == "standard TypeError"


def test_subclass_that_skips_the_base_init_cannot_be_made():
    setup = "class S(F):\n    def __init__(self): pass\ncall = S\n"
    assert run_child(SYM + setup + CALL) == REJECTED


def test_uninitialised_flint_poly_works_once_initialised():
    code = SYM + ("u = F.__new__(F)\nF.__init__(u, [0, 2])\n"
                  "print(veldra.solve_ibps([{1: u, 2: F(4)}], False)[0][1][2].get_coeffs(), u)\n")
    assert run_child(code) == "[4] 2*x"


def case(name, setup, outcomes, *marks):
    """A case: its setup defines call(), and its outcome is "ok" or the name of the exception
    that call() raises."""
    return pytest.param(setup, outcomes, id=name, marks=marks)


CASES = [
    case("coefficient that is no FlintPoly", "class P:\n    pass\n"
         "call = lambda: veldra.solve_ibps([{1: P()}], False)", (REJECTED,)),
    case("key whose index raises", "class K:\n    def __index__(self): raise ValueError('k')\n"
         "call = lambda: veldra.ibps_to_blocks([{K(): F(1)}])", (REJECTED,)),
    case("list holding itself", "s = []\ns.append(s)\ncall = lambda: veldra.solve_ibps(s, False)",
         (REJECTED,)),
    case("generator raises midway",
         "def g():\n    yield {1: F(1)}\n    raise RuntimeError('boom')\n"
         "call = lambda: veldra.ibps_to_blocks(g())", ("RuntimeError",)),
    case("FlintPoly list whose element index raises",
         "class K:\n    def __index__(self): raise ValueError('k')\ncall = lambda: F([1, K()])",
         (REJECTED,)),
    case("system list cleared by a key", "class K:\n    def __index__(self):\n"
         "        system.clear()\n        return 1\n"
         "system = [{K(): F(1)}, {2: F(1)}, {3: F(1)}]\n"
         "call = lambda: veldra.ibps_to_blocks(system)", MUTATED),
    case("dict cleared by its key", "class K:\n    def __index__(self):\n"
         "        d.clear()\n        return 1\n"
         "d = {K(): F(7)}\ncall = lambda: veldra.solve_ibps([d], False)", MUTATED),
    case("dict entry deleted by its key", "class K:\n    def __index__(self):\n"
         "        del d[self]\n        return 1\n"
         "d = {K(): F(5), 2: F(3)}\ncall = lambda: veldra.ibps_to_blocks([d])", MUTATED),
    case("dict value replaced by its key", "class K:\n    def __index__(self):\n"
         "        d[self] = F(9)\n        return 1\n"
         "d = {K(): F([1, 2, 3])}\ncall = lambda: veldra.replace_sint(1, [d])", MUTATED),
    case("FlintPoly(Fraction(4, 2))", "from fractions import Fraction\n"
         "call = lambda: F(Fraction(4, 2))", ("ok",)),
    case("FlintPoly([Decimal('3')])", "from decimal import Decimal\n"
         "call = lambda: F([Decimal('3')])", ("ok",)),
    case("FlintPoly(Fraction(7, 2))", "from fractions import Fraction\n"
         "call = lambda: F(Fraction(7, 2))", (REJECTED,)),
    case("FlintPoly([Decimal('2.5')])", "from decimal import Decimal\n"
         "call = lambda: F([Decimal('2.5')])", (REJECTED,)),
    case("Fraction(3, 2) id", "from fractions import Fraction\n"
         "call = lambda: veldra.ibps_to_blocks([{Fraction(3, 2): F(1)}])", (REJECTED,)),
]


@pytest.mark.parametrize("setup, outcomes", CASES)
def test_hostile_call_fails_cleanly(setup, outcomes):
    assert run_child(SYM + setup + CALL) in outcomes


# How a FlintPoly is copied or pickled, all refused alike: protocols 0 and 1 once ended the process.
COPIES = {
    **{"pickle protocol %d" % protocol: "pickle.dumps(F(3), protocol=%d)" % protocol
       for protocol in range(6)},
    "copy.copy": "copy.copy(F(3))",
    "copy.deepcopy": "copy.deepcopy(F(3))",
}

REFUSED_COPY = """
import copy
import pickle
try:
    call()
except TypeError as error:
    print(error)
else:
    print("ok")
"""


@pytest.mark.parametrize("how", COPIES)
def test_copying_is_refused(how):
    code = SYM + "call = lambda: " + COPIES[how] + "\n" + REFUSED_COPY
    assert run_child(code) == "cannot pickle 'veldra.FlintPoly' object"


# --- exhausted memory ---------------------------------------------------------

# Builds its arguments, lowers the address-space limit to the process's size plus the given
# number of MB, makes the call, lifts the limit, checks that the arguments are unchanged and that
# the module still computes, and prints "ok" or "MemoryError". Coefficients of 2**62 and more are
# GMP integers, so that both FLINT and GMP allocate.
MEMORY_CHILD = SYM + """
import resource

name, extra = sys.argv[1], int(sys.argv[2])
m, k = 20_000, 60
big = F([2 ** 62 + i for i in range(m)])
huge = F([2 ** 63 - 1 - i for i in range(300_000)]) if name in ("str", "get_coeffs") else big
one, two, three = F(1), F(2), F(3)
# Every equation but the first leaves a copy of big behind in the result.
system = [{1: one, 2: one, 5: big}] + [{1: one, 3: two, 4: three} for _ in range(k)]
repeated = [{1: one, 5: big} for _ in range(k)]
rows = [(1000, {1000: one, 2000: big})] + [(j, {j: one, 1000: one}) for j in range(k, 0, -1)]
blocks = veldra.ibps_to_blocks(system)
calls = {
    "FlintPoly": lambda: F([2 ** 62 + i for i in range(400_000)]),
    "str": lambda: str(huge),
    "get_coeffs": lambda: huge.get_coeffs(),
    "ibps_to_blocks": lambda: veldra.ibps_to_blocks(repeated),
    "replace_sint": lambda: veldra.replace_sint(1, system),
    "gauss_fwd_elim": lambda: veldra.gauss_fwd_elim(blocks, False),
    "gauss_bwd_elim": lambda: veldra.gauss_bwd_elim(rows, False),
    "solve_ibps": lambda: veldra.solve_ibps(system, False),
}


def fingerprint():
    shapes = [[(i, id(p)) for i, p in e.items()] for e in system + repeated]
    shapes += [(key, [(i, id(p)) for i, p in e.items()]) for key, e in rows]
    return shapes, [p.get_coeffs() for p in (big, huge, one, two, three)]


def small():
    return str(veldra.solve_ibps([{1: F([1, 1]), 2: F([2 ** 62])}, {1: F(3), 2: F([0, 1])}], False))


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

CALLS = ["FlintPoly", "str", "get_coeffs", "ibps_to_blocks", "replace_sint", "gauss_fwd_elim",
         "gauss_bwd_elim", "solve_ibps"]


@pytest.mark.skipif(UNDER_ASAN, reason="AddressSanitizer reserves more address space than any limit")
@pytest.mark.parametrize("extra_mb", [1, 16, 256])
@pytest.mark.parametrize("name", CALLS)
def test_exhausted_memory_raises_memory_error(name, extra_mb):
    outcome = run_child(VM_SIZE + MEMORY_CHILD, name, str(extra_mb))
    assert outcome == "MemoryError" if extra_mb == 1 else outcome in ("ok", "MemoryError")


# Makes FlintPoly objects under an address-space limit of the process's size plus the given number
# of KB until memory runs out, lifts the limit, checks that the module still computes and prints
# what stopped it. "filled" first fills memory with objects of a FlintPoly's size, so that the
# next FlintPoly finds no room for the Python object itself; "appended" keeps the FlintPoly
# objects in a list, so that memory runs out at whichever allocation comes.
CREATION_CHILD = SYM + """
import resource

way, extra = sys.argv[1], int(sys.argv[2])
size = sys.getsizeof(F(1))
kept = [None] * 500_000
slots = list(range(len(kept)))


def fill(make):
    for k in slots:
        kept[k] = make()


makers = {"filled": lambda: bytes(size - sys.getsizeof(b"")), "appended": lambda: F(1)}
_, hard = resource.getrlimit(resource.RLIMIT_AS)
resource.setrlimit(resource.RLIMIT_AS, (vm_size() + extra * 2 ** 10, hard))
try:
    fill(makers[way])
    while True:  # the slots ran out before memory did
        kept.append(makers[way]())
except MemoryError:
    pass
try:
    F(1)
    outcome = "ok"
except MemoryError:
    outcome = "MemoryError"
del kept
resource.setrlimit(resource.RLIMIT_AS, (hard, hard))
assert str(veldra.solve_ibps([{1: F([1, 1]), 2: F(2)}], False)) == "[(1, {1: x+1, 2: 2})]"
print(outcome)
"""


@pytest.mark.skipif(UNDER_ASAN, reason="AddressSanitizer reserves more address space than any limit")
@pytest.mark.parametrize("extra_kb", [1024, 3072, 5120, 7168, 8192, 12288, 16384])
@pytest.mark.parametrize("way", ["filled", "appended"])
def test_flint_poly_creation_in_exhausted_memory_raises_memory_error(way, extra_kb):
    assert run_child(VM_SIZE + CREATION_CHILD, way, str(extra_kb)) == "MemoryError"


# Forward elimination of 20,000 equations under an address-space limit of the process's size plus
# the given number of KB: its result holds 20,000 new FlintPoly objects, any of which may find
# memory exhausted.
FORWARD_CHILD = SYM + """
import resource

extra = int(sys.argv[1])
blocks = veldra.ibps_to_blocks([{k: F(1), k + 1: F(2)} for k in range(1, 20_001)])
_, hard = resource.getrlimit(resource.RLIMIT_AS)
resource.setrlimit(resource.RLIMIT_AS, (vm_size() + extra * 2 ** 10, hard))
try:
    result = veldra.gauss_fwd_elim(blocks, False)
    outcome = "ok"
except MemoryError:
    result, outcome = None, "MemoryError"
del result
resource.setrlimit(resource.RLIMIT_AS, (hard, hard))
assert str(veldra.solve_ibps([{1: F([1, 1]), 2: F(2)}], False)) == "[(1, {1: x+1, 2: 2})]"
print(outcome)
"""


@pytest.mark.skipif(UNDER_ASAN, reason="AddressSanitizer reserves more address space than any limit")
@pytest.mark.parametrize("extra_kb", range(8 * 1024, 20 * 1024, 768))
def test_flint_poly_results_in_exhausted_memory_raise_memory_error(extra_kb):
    assert run_child(VM_SIZE + FORWARD_CHILD, str(extra_kb)) in ("ok", "MemoryError")


# Building the TypeError's text takes about three times its length, some 72 MB: below 256 MB it
# may run out of memory, after the arguments failed to convert.
@pytest.mark.skipif(UNDER_ASAN, reason="AddressSanitizer reserves more address space than any limit")
@pytest.mark.parametrize("extra_mb", [64, 72, 76, 80, 256])
def test_type_error_under_exhausted_memory_is_raised(extra_mb):
    outcome = run_child(LATE_TYPE_ERROR_CHILD, "veldra", str(extra_mb))
    if extra_mb == 256:
        assert outcome == "standard TypeError"
    else:
        assert outcome in ("standard TypeError", "MemoryError")


# --- threads ------------------------------------------------------------------

# Each short-lived thread makes coefficients of 2**62 and more, which fill FLINT's per-thread
# caches; the resident size may grow by the threads' stacks and malloc's arenas, not by a cache
# per thread (about 230 KB each when they were kept).
THREADS_CHILD = SYM + """
import threading


def resident():
    with open("/proc/self/statm") as statm:
        return int(statm.read().split()[1]) * 4096


def work():
    p = F([2 ** 62, 2 ** 63 - 1])
    veldra.solve_ibps([{1: p, 2: F([2 ** 62])}, {1: F(3), 2: p}], False)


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
