"""Shared by the hostile-caller tests: running a case in a fresh interpreter."""

import subprocess
import sys

# Code that imports a polynomial module under its short names.
SYM = "import veldra\nfrom veldra import FlintPoly as F\n"
MULTI = ("import veldra_multi\nfrom veldra_multi import MultiPoly as M\nV = ('x', 's')\n"
         "def P(value=1):\n    return M(V, value)\n")

# Whether this process runs with AddressSanitizer preloaded, which reserves terabytes of address
# space and so cannot run under an address-space limit.
UNDER_ASAN = "libasan" in open("/proc/self/maps").read()

# Python code defining vm_size(): the process's current address-space size in bytes.
VM_SIZE = """
def vm_size():
    with open("/proc/self/status") as status:
        line = next(l for l in status if l.startswith("VmSize"))
    return int(line.split()[1]) * 1024
"""

# Runs the case's code, which defines call(), and prints "ok" or the name of what call() raised.
CALL = """
try:
    call()
except Exception as error:
    print(type(error).__name__)
else:
    print("ok")
"""


def run_child(code, *args, timeout=300):
    """Runs code in a fresh interpreter with args as sys.argv[1:]; returns the last line it
    printed. A crash, a non-zero exit or a stray message on stderr fails the calling test."""
    done = subprocess.run([sys.executable, "-c", "import sys\n" + code, *args],
                          capture_output=True, text=True, timeout=timeout)
    report = "exit %d\nstdout:\n%s\nstderr:\n%s" % (done.returncode, done.stdout[-2000:],
                                                     done.stderr[-4000:])
    assert done.returncode == 0, report
    assert done.stderr == "", report
    lines = done.stdout.splitlines()
    assert lines, report
    return lines[-1]


# Calls solve_ibps of the module named by sys.argv[1] under an address-space limit of the
# process's size plus sys.argv[2] MB, with a system whose first equation holds a str: pybind11's
# TypeError then lists the arguments, some 24 million characters. Prints "standard TypeError",
# "MemoryError" or the text of another TypeError, once the module computes again without the limit.
LATE_TYPE_ERROR_CHILD = VM_SIZE + """
import importlib
import resource

module, extra = importlib.import_module(sys.argv[1]), int(sys.argv[2])
system = [{1: "x"}] + [{k: 1, k + 1: 2} for k in range(1_000_000)]
_, hard = resource.getrlimit(resource.RLIMIT_AS)
resource.setrlimit(resource.RLIMIT_AS, (vm_size() + extra * 2 ** 20, hard))
try:
    module.solve_ibps(system, False)
    outcome = "ok"
except MemoryError:
    outcome = "MemoryError"
except TypeError as error:
    standard = "incompatible function arguments" in str(error)
    outcome = "standard TypeError" if standard else str(error)[:200]
resource.setrlimit(resource.RLIMIT_AS, (hard, hard))
assert module.solve_ibps([], False) == [], "the module computes no longer"
print(outcome)
"""
