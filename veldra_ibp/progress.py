"""How far a long stage of a run is, on standard error: on a terminal one line, redrawn in place,
with the stage, the phase the modules report, done / total, the time so far and an estimate of
the time left; elsewhere (a file, a pipe, a CI log) nothing, so that logs keep the stage lines of
standard output alone, which say each stage's time. Either way Ctrl-C stops a long call where
it reports.

The modules report through a callable installed with their _set_progress(callable) while a call
runs: callable(phase, done, total), a few times a second at most, at the start and the end of
each phase too (bindings/progress_hook.hpp)."""

import collections
import contextlib
import math
import os
import sys
import time

# A stage shorter than this shows no line: it would only flicker.
DELAY = 0.5
# The rate that estimates the time left is that of about this many seconds past: later rows of an
# elimination cost more than earlier ones, so the rate since the start would promise too little.
WINDOW = 5.0
ERASE = "\r\x1b[K"


def duration(seconds):
    """m:ss, or h:mm:ss from an hour."""
    seconds = int(seconds)
    hours, rest = divmod(seconds, 3600)
    minutes, seconds = divmod(rest, 60)
    return f"{hours}:{minutes:02d}:{seconds:02d}" if hours else f"{minutes}:{seconds:02d}"


def estimate(progress, remaining, seconds):
    """The time left for remaining units at the rate of progress units in seconds, or None
    without a rate."""
    if progress <= 0 or seconds <= 0 or remaining <= 0:
        return None
    return seconds * remaining / progress


def line_text(stage, phase, done, total, elapsed, left):
    percent = f" ({100 * done // total}%)" if total else ""
    text = f"{stage}: {phase} {done:,} / {total:,}{percent}, {duration(elapsed)} so far"
    # The rate changes as the work goes on: the estimate is a guess, and says so.
    return text + (f", about {duration(math.ceil(left))} left" if left is not None else "")


class Line:
    """The callable the modules report to: draws the stage's line on stream, a terminal."""

    def __init__(self, stage, stream, clock=time.monotonic):
        self.stage, self.stream, self.clock = stage, stream, clock
        self.start = clock()
        self.phase = None
        self.samples = collections.deque()  # (time, done) of the phase, the first WINDOW old
        self.drawn = False

    def __call__(self, phase, done, total):
        now = self.clock()
        if phase != self.phase:
            self.phase = phase
            self.samples.clear()
        self.samples.append((now, done))
        while len(self.samples) > 2 and now - self.samples[1][0] >= WINDOW:
            self.samples.popleft()
        if done >= total:
            # A call's last report: its stage may print next, so nothing is left on the line.
            self.clear()
            return
        # A phase's first report says nothing yet, and most phases end soon after it.
        if now - self.start < DELAY or done == 0:
            return
        then, done_then = self.samples[0]
        text = line_text(self.stage, phase, done, total, now - self.start,
                         estimate(done - done_then, total - done, now - then))
        # Marked first: an interrupt that the write lets in still finds the line to clear.
        self.drawn = True
        self.stream.write(ERASE + text[:self.width() - 1])
        self.stream.flush()

    def width(self):
        try:
            return os.get_terminal_size(self.stream.fileno()).columns or 80
        except (OSError, ValueError, AttributeError):
            return 80

    def clear(self):
        if self.drawn:
            self.stream.write(ERASE)
            self.stream.flush()
            self.drawn = False


def is_terminal(stream):
    try:
        return stream.isatty()
    except (AttributeError, ValueError):  # no isatty, or closed
        return False


def unseen(phase, done, total):
    """The hook where no line is drawn: the modules run Python's signal handlers where they call
    a hook, so that Ctrl-C stops a long call there too."""


@contextlib.contextmanager
def shown(stage, modules, stream=None, draw=True):
    """While the block runs, the modules (those of them that report: not None, with
    _set_progress) report to a Line for stage on stream (standard error) if that is a terminal
    and draw holds, else to unseen; afterwards none is installed and the line is cleared. Yields
    the Line, or None."""
    stream = sys.stderr if stream is None else stream
    reporting = [m for m in modules if m is not None and hasattr(m, "_set_progress")]
    line = Line(stage, stream) if reporting and draw and is_terminal(stream) else None
    try:
        for module in reporting:
            module._set_progress(line or unseen)
        yield line
    finally:
        for module in reporting:
            module._set_progress(None)
        if line is not None:
            line.clear()
