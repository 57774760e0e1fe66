"""veldra_multi's MultiPoly against hostile and careless callers where veldra has no like case:
MultiPoly objects made until memory runs out raise MemoryError with the interpreter alive, and
threads that share polynomials agree. test_hostile.py holds what the modules share.

Every case runs in a fresh interpreter, so that a case that crashes fails its test instead of
ending the run."""

import pytest

from hostile import MULTI, UNDER_ASAN, VM_SIZE, run_child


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
