"""How far a long call is: the hooks of the modules (_set_progress), throttled in C++, and the line
that veldra_ibp.progress draws from them on a terminal's standard error, and nowhere else."""

import fcntl
import io
import os
import pty
import re
import select
import signal
import struct
import subprocess
import sys
import tempfile
import termios
from pathlib import Path

import pytest

import veldra
import veldra_gen
import veldra_multi
import veldra_num
from veldra_ibp import load_family, progress
from veldra_ibp.laporta import generate_cxx

from hostile import run_child

ROOT = Path(__file__).resolve().parents[2]
# veldra_num defines its five functions and selection alone: it has no hook, and veldra-reduce
# shows no line for its solves, which take a second or two.
REPORTING = (veldra, veldra_multi, veldra_gen)
V = ("d", "s")


def chain(module, n):
    """n equations {k: c, k + 1: c'} and {n: 1}: n rows, each reduced in both passes."""
    if module is veldra_num:
        return [{k: 3, k + 1: 5} for k in range(1, n)] + [{n: 1}]
    if module is veldra:
        x, y = veldra.FlintPoly([0, 1]), veldra.FlintPoly([1, 1])
    else:
        x, y = veldra_multi.MultiPoly(V, {(1, 0): 1}), veldra_multi.MultiPoly(V, {(0, 1): 1, (0, 0): 2})
    one = y - y + 1 if module is veldra_multi else veldra.FlintPoly(1)
    return [{k: x, k + 1: y} for k in range(1, n)] + [{n: one}]


class Calls(list):
    def __call__(self, phase, done, total):
        self.append((phase, done, total))


@pytest.fixture
def calls(request):
    """A hook that records its calls, installed on the modules for the test."""
    recorded = Calls()
    for module in REPORTING:
        module._set_progress(recorded)
    yield recorded
    for module in REPORTING:
        module._set_progress(None)


def phases(calls):
    """{phase: [(done, total), ...]} in order."""
    seen = {}
    for phase, done, total in calls:
        seen.setdefault(phase, []).append((done, total))
    return seen


def assert_counts_up(reports, total):
    """A phase's reports: from 0 to total, never back, and few (throttled)."""
    assert reports[0] == (0, total) and reports[-1] == (total, total)
    assert all(a[0] <= b[0] for a, b in zip(reports, reports[1:]))
    assert all(t == total for _, t in reports)


# --- the modules' hooks ----------------------------------------------------------------------

@pytest.mark.parametrize("module", [veldra, veldra_multi], ids=["veldra", "veldra_multi"])
@pytest.mark.parametrize("n", [1, 4000])
def test_solving_reports_each_pass_from_start_to_end_throttled(module, n, calls):
    system = chain(module, n)
    expected = repr(module.solve_ibps(system, False))
    calls.clear()
    assert repr(module.solve_ibps(system, False)) == expected
    seen = phases(calls)
    assert list(seen) == ["forward elimination", "back substitution"]
    for reports in seen.values():
        assert_counts_up(reports, n)
    # Rows take microseconds here, and the hook is called at most every 0.2 s between the ends:
    # a call per row would be thousands.
    assert len(calls) <= 4 + n // 40


@pytest.mark.parametrize("module", [veldra, veldra_multi], ids=["veldra", "veldra_multi"])
def test_back_substitution_alone_reports_and_keeps_its_rows(module, calls):
    rows = module.gauss_fwd_elim(module.ibps_to_blocks(chain(module, 300)), False)
    expected = repr(module.gauss_bwd_elim(rows, False))
    calls.clear()
    assert repr(module.gauss_bwd_elim(rows, False)) == expected
    assert list(phases(calls)) == ["back substitution"]
    assert_counts_up(phases(calls)["back substitution"], 300)


@pytest.mark.parametrize("module", [veldra, veldra_multi], ids=["veldra", "veldra_multi"])
def test_selection_reports_its_equations(module, calls):
    system = chain(module, 2000)
    arguments = [[1]] if module is veldra_num else [[1], 7]
    assert module.select_equations(system, *arguments) == list(range(2000))
    assert list(phases(calls)) == ["selection"]
    assert_counts_up(phases(calls)["selection"], 2000)


def test_targets_and_writers_report_in_veldra_multi(calls):
    rows = veldra_multi.solve_ibps(chain(veldra_multi, 50), False)
    one = veldra_multi.MultiPoly(V, 1)
    combinations = [{k: (one, 1)} for k in range(1, 51)]
    terms = veldra_multi.reduce_targets(list(V), rows, combinations, True)
    coefficients = coefficients_of(terms)
    veldra_multi.coefficients_json(coefficients)
    veldra_multi.coefficients_text(coefficients)
    seen = phases(calls)
    assert_counts_up(seen["targets"], 50)
    assert seen["coefficients"][0] == (0, len(coefficients))
    assert seen["coefficients"].count((len(coefficients), len(coefficients))) == 2


def test_generation_and_its_equations_report(calls):
    family = load_family("box")
    generated = generate_cxx(family, 2, 2).generated
    seen = phases(calls)
    assert list(seen)[:3] == ["IBP relations", "symmetries", "mapped integrals"]
    seeds = seen["IBP relations"][-1][1]
    assert seeds > 0
    assert_counts_up(seen["IBP relations"], seeds)
    assert_counts_up(seen["symmetries"], seeds)
    calls.clear()
    equations = generated.modp_equations([3] * (len(family.invariants) + 1), 1000003)
    assert phases(calls)["equations"][-1][0] == phases(calls)["equations"][-1][1] >= len(equations)


@pytest.mark.parametrize("module", [veldra, veldra_multi], ids=["veldra", "veldra_multi"])
def test_progress_lines_on_stdout_are_the_same_bytes_with_a_hook(module, capfd, calls):
    system = chain(module, 200)
    module._set_progress(None)
    module.solve_ibps(system, True)
    without = capfd.readouterr().out
    module._set_progress(calls)
    module.solve_ibps(system, True)
    assert capfd.readouterr().out == without
    assert "back substitution" in phases(calls)


@pytest.mark.parametrize("value", [1, "x"])
def test_a_hook_must_be_callable_or_none(value):
    for module in REPORTING:
        with pytest.raises(TypeError, match="progress must be callable or None"):
            module._set_progress(value)


# A hook that raises KeyboardInterrupt (as Ctrl-C's handler does in it) at its second call, in
# the first pass, stops the call there; the module solves as before afterwards.
RAISING_CHILD = """
import importlib
from test_progress_display import chain
module = importlib.import_module(sys.argv[1])
seen = []
def hook(phase, done, total):
    seen.append(phase)
    if len(seen) == 2:
        raise KeyboardInterrupt
module._set_progress(hook)
system = chain(module, 3)
try:
    module.solve_ibps(system, False)
    outcome = "returned"
except KeyboardInterrupt:
    outcome = "KeyboardInterrupt in " + seen[-1]
module._set_progress(None)
assert len(module.solve_ibps(system, False)) == 3
print(outcome)
"""


@pytest.mark.parametrize("module, phase", [("veldra", "forward elimination"),
                                           ("veldra_multi", "forward elimination")])
def test_what_a_hook_raises_stops_the_call(module, phase):
    code = f"sys.path.insert(0, {str(Path(__file__).parent)!r})\n" + RAISING_CHILD
    assert run_child(code, module) == "KeyboardInterrupt in " + phase


# A signal 1 ms into a solve, whose handler raises KeyboardInterrupt as Ctrl-C's does, while
# progress.shown has the module report to a stream that is no terminal. A profile function and the
# handler's frame tell whether the call was still running when the handler ran (as in
# test_hostile.py): it was, when the hook that draws nothing lets signals in. Prints what the call
# did, once the module solves again.
INTERRUPT_CHILD = """
import importlib
import io
import signal
from test_progress_display import chain
from veldra_ibp import progress

module, n = importlib.import_module(sys.argv[1]), int(sys.argv[2])
solve = module.solve_ibps
state = {"running": False, "where": None}


def profile(frame, event, arg):
    if arg is solve and event == "c_call":
        state["running"] = True
        signal.setitimer(signal.ITIMER_REAL, 0.001)
    elif arg is solve:
        state["running"] = False


def on_alarm(signum, frame):
    inside = state["running"] and frame.f_code is not profile.__code__
    state["where"] = "inside" if inside else "after"
    raise KeyboardInterrupt


signal.signal(signal.SIGALRM, on_alarm)
system = chain(module, n)
try:
    with progress.shown("reducing", [module], io.StringIO()):
        sys.setprofile(profile)
        solve(system, False)
    outcome = "returned"
except KeyboardInterrupt:
    outcome = "KeyboardInterrupt " + state["where"]
sys.setprofile(None)
assert len(solve(system, False)) == n, "the module solves no longer"
print(outcome)
"""


# (module, equations: a solve of some tens of ms at least)
@pytest.mark.parametrize("module, n", [("veldra", 3000), ("veldra_multi", 3000)])
def test_an_interrupt_stops_a_solve_inside_where_no_line_is_drawn(module, n):
    code = f"sys.path.insert(0, {str(Path(__file__).parent)!r})\n" + INTERRUPT_CHILD
    assert run_child(code, module, str(n)) == "KeyboardInterrupt inside"


# A hook that empties the lists and rows that reduce_targets and the writers read, while they run:
# they hold what they read, and give what they give without it. Prints "same" when they do.
EMPTYING_CHILD = """
import gc
import veldra_multi
from test_progress_display import V, chain, coefficients_of

rows = veldra_multi.solve_ibps(chain(veldra_multi, 50), False)
one = veldra_multi.MultiPoly(V, 1)
combinations = [{k: (one, 1)} for k in range(1, 51)]
terms = veldra_multi.reduce_targets(list(V), rows, combinations, True)
expected = [repr(terms), veldra_multi.coefficients_json(coefficients_of(terms)),
            veldra_multi.coefficients_text(coefficients_of(terms))]
read = []

def hook(phase, done, total):
    for _, row in rows:
        row.clear()
    for items in [rows, combinations, *read]:
        items.clear()
    gc.collect()

veldra_multi._set_progress(hook)
got = [repr(veldra_multi.reduce_targets(list(V), rows, combinations, True))]
for write in [veldra_multi.coefficients_json, veldra_multi.coefficients_text]:
    read[:] = [coefficients_of(terms)]
    got.append(write(read[0]))
print("same" if got == expected else got)
"""


def coefficients_of(terms):
    return [(numerator, product) for target in terms for _, numerator, _, product in target]


def test_a_hook_that_empties_what_the_call_reads_changes_nothing():
    code = f"sys.path.insert(0, {str(Path(__file__).parent)!r})\n" + EMPTYING_CHILD
    assert run_child(code) == "same"


# --- the line ----------------------------------------------------------------------------------

class Terminal(io.StringIO):
    def isatty(self):
        return True


class Clock:
    def __init__(self):
        self.now = 100.0

    def __call__(self):
        return self.now


@pytest.mark.parametrize("seconds, text", [(0, "0:00"), (59.9, "0:59"), (61, "1:01"),
                                           (3600, "1:00:00"), (3725, "1:02:05")])
def test_durations(seconds, text):
    assert progress.duration(seconds) == text


# (seconds into the stage, phase, done, total), what the stream holds after the calls
LINE_CASES = [
    # Nothing in the first DELAY seconds of a stage, nor for a phase's first report.
    ([(0.1, "forward elimination", 0, 100), (0.3, "forward elimination", 10, 100)], ""),
    ([(0.0, "forward elimination", 0, 100), (2.0, "forward elimination", 0, 100)], ""),
    ([(0.0, "forward elimination", 0, 100), (1.0, "forward elimination", 25, 100)],
     "\r\x1b[Kreducing: forward elimination 25 / 100 (25%), 0:01 so far, about 0:03 left"),
    # The estimate is the phase's own, from its start at 2 s, and rounds up.
    ([(0.0, "selection", 0, 10), (2.0, "back substitution", 0, 4000),
      (3.0, "back substitution", 1000, 4000), (3.5, "back substitution", 2000, 4000)],
     "\r\x1b[Kreducing: back substitution 1,000 / 4,000 (25%), 0:03 so far, about 0:03 left"
     "\r\x1b[Kreducing: back substitution 2,000 / 4,000 (50%), 0:03 so far, about 0:02 left"),
    # ... at the rate of the last WINDOW seconds: 41 rows in the 10 s from 1 s, not 91 in 11 s.
    ([(0.0, "forward elimination", 0, 100), (1.0, "forward elimination", 50, 100),
      (10.0, "forward elimination", 90, 100), (11.0, "forward elimination", 91, 100)],
     "\r\x1b[Kreducing: forward elimination 50 / 100 (50%), 0:01 so far, about 0:01 left"
     "\r\x1b[Kreducing: forward elimination 90 / 100 (90%), 0:10 so far, about 0:03 left"
     "\r\x1b[Kreducing: forward elimination 91 / 100 (91%), 0:11 so far, about 0:03 left"),
    # The end of a call clears what was drawn, and only that.
    ([(1.0, "selection", 5, 10), (1.5, "selection", 10, 10)],
     "\r\x1b[Kreducing: selection 5 / 10 (50%), 0:01 so far\r\x1b[K"),
    ([(0.1, "selection", 0, 10), (0.2, "selection", 10, 10)], ""),
]


@pytest.mark.parametrize("reports, drawn", LINE_CASES)
def test_the_line(reports, drawn):
    stream, clock = Terminal(), Clock()
    line = progress.Line("reducing", stream, clock)
    for seconds, phase, done, total in reports:
        clock.now = 100.0 + seconds
        line(phase, done, total)
    assert stream.getvalue() == drawn


def test_the_line_fits_the_terminal():
    stream, clock = Terminal(), Clock()
    line = progress.Line("x" * 300, stream, clock)
    clock.now += 1
    line("selection", 1, 2)
    assert len(stream.getvalue()) == len("\r\x1b[K") + 79


class Reporting:
    def __init__(self):
        self.installed = []

    def _set_progress(self, hook):
        self.installed.append(hook)


@pytest.mark.parametrize("stream, draw, shows", [(Terminal(), True, True),
                                                 (io.StringIO(), True, False),
                                                 (Terminal(), False, False)])
def test_shown_draws_on_a_terminal_alone_and_always_removes_its_hook(stream, draw, shows):
    module = Reporting()
    with pytest.raises(KeyboardInterrupt):
        with progress.shown("reducing", [module, None, object()], stream, draw) as line:
            assert (line is not None) == shows
            if shows:
                line("selection", 1, 2)  # drawn only after DELAY
                line.start -= progress.DELAY
                line("selection", 1, 2)
            raise KeyboardInterrupt
    # Elsewhere a hook that draws nothing lets Ctrl-C in all the same.
    assert module.installed == [line if shows else progress.unseen, None]
    assert stream.getvalue() == ("\r\x1b[Kreducing: selection 1 / 2 (50%), 0:00 so far\r\x1b[K"
                                 if shows else "")


# --- the command -------------------------------------------------------------------------------

# The exact stage of this run takes seconds: long enough for a line with an estimate (at seeds
# 2:1 it took 0.9 s on an idle machine, too close to the line's half-second delay).
LONG_RUN = [sys.executable, "-m", "veldra_ibp.reduce", "--family", "doublebox", "--module", "sym",
            "--no-select", "--dots", "3", "--seed", "7"]


def run_with_stderr_on_a_terminal(command, interrupt_at=None):
    """Runs command with standard error a pseudo-terminal, standard output a pipe: (stdout,
    what the terminal, 200 columns wide, got, exit status). With interrupt_at, SIGINT goes to the
    run once the terminal shows that text."""
    leader, follower = pty.openpty()
    fcntl.ioctl(follower, termios.TIOCSWINSZ, struct.pack("HHHH", 50, 200, 0, 0))
    # Standard output goes to a file: a pipe read only at the end would fill up and stall a
    # run that writes much there (--progress).
    stdout = tempfile.TemporaryFile()
    job = subprocess.Popen(command, cwd=ROOT, stdout=stdout, stderr=follower,
                           stdin=subprocess.DEVNULL)
    os.close(follower)
    got = bytearray()
    try:
        while True:
            ready, _, _ = select.select([leader], [], [], 300)
            if not ready:
                break
            try:
                chunk = os.read(leader, 65536)
            except OSError:  # the follower closed: the run ended
                break
            if not chunk:
                break
            got += chunk
            if interrupt_at is not None and interrupt_at in got:
                job.send_signal(signal.SIGINT)
                interrupt_at = None
        job.wait(timeout=300)
        stdout.seek(0)
        out = stdout.read()
    finally:
        job.kill()
        stdout.close()
        os.close(leader)
    return out, bytes(got), job.returncode


def without_times(out):
    return re.sub(rb"in \d+\.\d\d s", b"in - s", out)


def test_a_long_run_on_a_terminal_shows_how_far_and_ends_clean():
    out, terminal, status = run_with_stderr_on_a_terminal(LONG_RUN)
    assert status == 0, terminal
    assert re.search(rb"reducing with veldra: (forward elimination|back substitution) "
                     rb"[\d,]+ / [\d,]+ \(\d+%\), \d:\d\d so far, about \d:\d\d left", terminal)
    assert terminal.endswith(b"\r\x1b[K")
    assert b"\n" not in terminal
    piped = subprocess.run(LONG_RUN, cwd=ROOT, capture_output=True, timeout=300)
    assert piped.returncode == 0 and piped.stderr == b""
    assert without_times(piped.stdout) == without_times(out)


# The same from images modulo primes: veldra-exact says how far the image combined next is.
MODULAR_RUN = [sys.executable, "-m", "veldra_ibp.reduce", "--family", "doubleboxst", "--module",
               "sym", "--no-select", "--dots", "2", "--numerators", "1", "--seed", "7", "--exact",
               "modular", "--jobs", "1"]


def test_a_long_modular_run_on_a_terminal_shows_how_far_its_images_are_and_ends_clean():
    out, terminal, status = run_with_stderr_on_a_terminal(MODULAR_RUN)
    assert status == 0, terminal
    assert re.search(rb"reducing with veldra_multi: image [12]: (forward elimination|back "
                     rb"substitution) [\d,]+ / [\d,]+ \(\d+%\), \d:\d\d so far, about \d:\d\d left",
                     terminal)
    assert terminal.endswith(b"\r\x1b[K")
    assert b"\n" not in terminal
    piped = subprocess.run(MODULAR_RUN, cwd=ROOT, capture_output=True, timeout=300)
    assert piped.returncode == 0 and piped.stderr == b""
    # The summary of the images says what they took: seconds and memory.
    def without_measures(out):
        return re.sub(rb"\d+(\.\d+)? (s|MiB)\b", b"-", without_times(out))
    assert without_measures(piped.stdout) == without_measures(out)


def test_with_progress_lines_on_standard_output_the_exact_stage_draws_none_on_the_terminal():
    out, terminal, status = run_with_stderr_on_a_terminal(LONG_RUN + ["--progress"])
    assert status == 0
    assert b"Rows solved: 32641 / 32641" in out
    assert b"reducing with veldra" not in terminal


def test_ctrl_c_on_a_terminal_stops_the_exact_stage_and_clears_the_line():
    out, terminal, status = run_with_stderr_on_a_terminal(
        LONG_RUN, interrupt_at=b"reducing with veldra: forward elimination")
    assert status == 130
    assert terminal.endswith(b"\r\x1b[Kveldra-reduce: interrupted while reducing with veldra; "
                             b"nothing was written\r\n")
    # It stopped in the stage, which never said how long it took.
    assert out.splitlines()[-1].startswith(b"stage      reducing with veldra, exact in d")

