"""veldra_num against hostile and careless callers: no crash, no silent change of a value, and
exhausted memory raises MemoryError with the interpreter alive.

Every case runs in a fresh interpreter, so that a case that crashes fails its test instead of
ending the run."""

import pytest

from hostile import CALL, LATE_TYPE_ERROR_CHILD, UNDER_ASAN, VM_SIZE, run_child

NUM = "import veldra_num as num\n"
REJECTED = "TypeError"
# Python code that runs while an argument is converted may change what is being converted; the
# call then converts what it saw or fails with TypeError, but never touches freed memory.
MUTATED = ("ok", REJECTED)


def case(name, setup, outcomes, *marks):
    """A case: its setup defines call(), and its outcome is "ok" or the name of the exception
    that call() raises."""
    return pytest.param(setup, outcomes, id=name, marks=marks)


CASES = [
    case("index raises", "class K:\n    def __index__(self): raise ValueError('no')\n"
         "call = lambda: num.ibps_to_blocks([{K(): 1}])", (REJECTED,)),
    case("index beyond 32 bits", "class K:\n    def __index__(self): return 2 ** 100\n"
         "call = lambda: num.ibps_to_blocks([{1: K()}])", (REJECTED,)),
    case("index returns a str", "class K:\n    def __index__(self): return 'x'\n"
         "call = lambda: num.ibps_to_blocks([{1: K()}])", (REJECTED,)),
    case("int subclass whose index raises", "class I(int):\n"
         "    def __index__(self): raise RuntimeError('x')\n"
         "call = lambda: num.ibps_to_blocks([{I(5): I(3)}])", ("ok",)),
    case("items is no method", "class M:\n    items = 5\n"
         "call = lambda: num.ibps_to_blocks([M()])", (REJECTED,)),
    case("items returns no pairs", "class M:\n    def items(self): return [1, 2]\n"
         "call = lambda: num.ibps_to_blocks([M()])", (REJECTED,)),
    case("mapping lookup raises", "import collections.abc\n"
         "class M(collections.abc.Mapping):\n"
         "    def __getitem__(self, k): raise KeyError(k)\n"
         "    def __iter__(self): return iter([1])\n"
         "    def __len__(self): return 1\n"
         "call = lambda: num.ibps_to_blocks([M()])", ("KeyError",)),
    case("list whose length lies", "class S(list):\n    def __len__(self): return 10\n"
         "call = lambda: num.ibps_to_blocks(S([{1: 1}]))", ("ok",)),
    case("sequence item raises", "import collections.abc\n"
         "class S(collections.abc.Sequence):\n"
         "    def __len__(self): return 2\n"
         "    def __getitem__(self, i): raise RuntimeError('boom')\n"
         "call = lambda: num.ibps_to_blocks(S())", ("RuntimeError",)),
    case("generator raises midway", "def g():\n    yield {1: 1}\n    raise RuntimeError('boom')\n"
         "call = lambda: num.ibps_to_blocks(g())", ("RuntimeError",)),
    case("list holding itself", "s = []\ns.append(s)\ncall = lambda: num.ibps_to_blocks(s)",
         (REJECTED,)),
    case("verbose whose truth raises", "class B:\n    def __bool__(self): raise RuntimeError('b')\n"
         "call = lambda: num.solve_ibps([{1: 1}], B())", (REJECTED,)),
    case("row of three elements", "call = lambda: num.gauss_bwd_elim([(1, {1: 1}, 3)], False)",
         (REJECTED,)),
    case("system list cleared by a coefficient", "class V:\n    def __index__(self):\n"
         "        system.clear()\n        return 1\n"
         "system = [{1: V()}, {2: 1}, {3: 1}]\ncall = lambda: num.ibps_to_blocks(system)", MUTATED),
    case("block list cleared by a coefficient", "class V:\n    def __index__(self):\n"
         "        blocks.clear()\n        return 1\n"
         "blocks = [(1, [{1: V(), 2: 1}]), (2, [{2: 1}])]\n"
         "call = lambda: num.gauss_fwd_elim(blocks, False)", MUTATED),
    case("dict cleared by its key", "class K:\n    def __index__(self):\n"
         "        d.clear()\n        return 1\n"
         "class V:\n    def __index__(self): return 7\n"
         "d = {K(): V()}\ncall = lambda: num.solve_ibps([d], False)", MUTATED),
    case("dict entry deleted by its key", "class K:\n    def __index__(self):\n"
         "        del d[self]\n        return 1\n"
         "d = {K(): 5, 2: 3}\ncall = lambda: num.ibps_to_blocks([d])", MUTATED),
    case("dict value replaced by its key", "class K:\n    def __index__(self):\n"
         "        d[self] = 9\n        return 1\n"
         "class V:\n    def __index__(self): return 7\n"
         "d = {K(): V()}\ncall = lambda: num.replace_sint(1, [d])", MUTATED),
    case("Fraction(4, 2) coefficient", "from fractions import Fraction\n"
         "call = lambda: num.ibps_to_blocks([{1: Fraction(4, 2)}])", ("ok",)),
    case("Decimal('3') id", "from decimal import Decimal\n"
         "call = lambda: num.ibps_to_blocks([{Decimal('3'): 1}])", ("ok",)),
    case("Fraction(3, 2) coefficient", "from fractions import Fraction\n"
         "call = lambda: num.ibps_to_blocks([{1: Fraction(3, 2)}])", (REJECTED,)),
    case("Fraction(1, 2) coefficient", "from fractions import Fraction\n"
         "call = lambda: num.solve_ibps([{1: 1, 2: Fraction(1, 2)}], False)",
         (REJECTED,)),
    case("Decimal('2.5') id", "from decimal import Decimal\n"
         "call = lambda: num.ibps_to_blocks([{Decimal('2.5'): 1}])", (REJECTED,)),
]


@pytest.mark.parametrize("setup, outcomes", CASES)
def test_hostile_call_fails_cleanly(setup, outcomes):
    assert run_child(NUM + setup + CALL) in outcomes


# --- exhausted memory ---------------------------------------------------------

# Builds its arguments, lowers the address-space limit to the process's size plus the given
# number of MB, makes the call, lifts the limit, checks that the arguments are unchanged and that
# the module still computes, and prints "ok" or "MemoryError".
MEMORY_CHILD = NUM + """
import copy
import resource

name, extra = sys.argv[1], int(sys.argv[2])
n = 50_000
system = [{k: 1, k + 1: 1, 10 ** 6 + k: 1} for k in range(1, n + 1)]
blocks = num.ibps_to_blocks(system)
rows = num.gauss_fwd_elim(blocks, False)
args = {
    "ibps_to_blocks": (system,),
    "replace_sint": (1, system),
    "gauss_fwd_elim": (blocks, False),
    "gauss_bwd_elim": (rows, False),
    "solve_ibps": (system, False),
}[name]
before = copy.deepcopy(args)
small = [{1: 2, 2: 4}, {2: 1, 3: 1}]
expected = num.solve_ibps(small, False)
_, hard = resource.getrlimit(resource.RLIMIT_AS)
resource.setrlimit(resource.RLIMIT_AS, (vm_size() + extra * 2 ** 20, hard))
try:
    result = getattr(num, name)(*args)
    outcome = "ok"
except MemoryError:
    result, outcome = None, "MemoryError"
del result
resource.setrlimit(resource.RLIMIT_AS, (hard, hard))
assert args == before, "arguments changed"
assert num.solve_ibps(small, False) == expected, "the module computes no longer"
print(outcome)
"""

FUNCTIONS = ["ibps_to_blocks", "replace_sint", "gauss_fwd_elim", "gauss_bwd_elim", "solve_ibps"]
# Back substitution over the chain fills every row up: it needs far more than any limit here.
ALWAYS_EXHAUSTED = {"gauss_bwd_elim", "solve_ibps"}


@pytest.mark.skipif(UNDER_ASAN, reason="AddressSanitizer reserves more address space than any limit")
@pytest.mark.parametrize("extra_mb", [1, 16, 256])
@pytest.mark.parametrize("name", FUNCTIONS)
def test_exhausted_memory_raises_memory_error(name, extra_mb):
    outcome = run_child(VM_SIZE + MEMORY_CHILD, name, str(extra_mb))
    if name in ALWAYS_EXHAUSTED or extra_mb == 1:
        assert outcome == "MemoryError"
    else:
        assert outcome in ("ok", "MemoryError")


# Building the TypeError's text takes about three times its length, some 72 MB: below 256 MB it
# may run out of memory, after the arguments failed to convert.
@pytest.mark.skipif(UNDER_ASAN, reason="AddressSanitizer reserves more address space than any limit")
@pytest.mark.parametrize("extra_mb", [64, 72, 76, 80, 256])
def test_type_error_under_exhausted_memory_is_raised(extra_mb):
    outcome = run_child(LATE_TYPE_ERROR_CHILD, "veldra_num", str(extra_mb))
    if extra_mb == 256:
        assert outcome == "standard TypeError"
    else:
        assert outcome in ("standard TypeError", "MemoryError")
