"""Shared by the hostile-caller tests: running a case in a fresh interpreter."""

import subprocess
import sys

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
