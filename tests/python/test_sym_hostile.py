"""veldra's FlintPoly against hostile and careless callers where veldra_multi has no like case:
copying and pickling are refused, and FlintPoly objects made or returned when memory runs out
raise MemoryError with the interpreter alive. test_hostile.py holds what the modules share.

Every case runs in a fresh interpreter, so that a case that crashes fails its test instead of
ending the run."""

import pytest

from hostile import SYM, UNDER_ASAN, VM_SIZE, run_child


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
    # Inside the handler the failure's own objects (its traceback) are still held: given back,
    # they would leave a FlintPoly's room, or not, as the interpreter's start laid out memory.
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

