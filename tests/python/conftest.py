"""Shared fixtures of the veldra_num tests.

- ``num``: the compiled module (the build puts it in build/python; put that
  directory on PYTHONPATH).
- ``rng``: a random.Random seeded per test.  The seed is taken from
  VELDRA_TEST_SEED when set, otherwise drawn fresh; a failing test shows it in
  its report so that the run can be repeated with VELDRA_TEST_SEED=<seed>.
- ``rounds``: scales the number of random cases; VELDRA_TEST_MULTIPLIER
  (default 1) multiplies every test's base count.
"""

import os
import random
import sys

import pytest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

SEED_KEY = pytest.StashKey[int]()


@pytest.fixture(scope="session")
def num():
    import veldra_num
    return veldra_num


@pytest.fixture
def rng(request):
    env = os.environ.get("VELDRA_TEST_SEED")
    seed = int(env) if env else random.SystemRandom().randrange(2 ** 32)
    request.node.stash[SEED_KEY] = seed
    return random.Random(seed)


def multiplier():
    text = os.environ.get("VELDRA_TEST_MULTIPLIER", "1")
    try:
        value = float(text)
    except ValueError:
        raise pytest.UsageError("VELDRA_TEST_MULTIPLIER must be a number, got %r" % text)
    return max(value, 0.0)


@pytest.fixture
def rounds():
    """rounds(base) is the number of random cases to run for a base count."""
    factor = multiplier()
    return lambda base: max(1, int(base * factor))


class Raises:
    """Expected outcome of a call that fails: exception type and message."""

    def __init__(self, kind, text):
        self.kind = kind
        self.text = text

    def matches(self, exc):
        return type(exc) is self.kind and str(exc) == self.text

    def __repr__(self):
        return "Raises(%s, %r)" % (self.kind.__name__, self.text)


def same(got, expected):
    """Equal, and equal in shape: list vs tuple, int vs bool, dict key order."""
    if isinstance(expected, Raises):
        return isinstance(got, BaseException) and expected.matches(got)
    return got == expected and repr(got) == repr(expected)


def cascade_system(rng, rows, chain, branches, value):
    """Rows that go down chains of two-entry equations and then reach, all together, one group
    after another that has no first row yet (as tests/cpp/literal_forward.hpp makes them): chains
    from ids 1 .. branches, crossing after their first step and joined to one id above them all
    when there are several, and rows {1 + j % branches: c, 1000 + j: d} in random order.
    Coefficients are value(rng), which must not be zero."""
    def step_id(branch, step):
        return branch if step == 0 else branches * step + branches + 1 - branch

    def two(a, b):
        return {a: value(rng), b: value(rng)}

    system = []
    for branch in range(1, branches + 1):
        system += [two(step_id(branch, step), step_id(branch, step + 1)) for step in range(chain)]
        if branches > 1:
            system.append(two(step_id(branch, chain), branches * (chain + 1) + 1))
    cascade = [two(1 + j % branches, 1000 + j) for j in range(rows)]
    rng.shuffle(cascade)
    return system + cascade


@pytest.fixture
def call_num(num, capfdbinary):
    """call_num(name, *args) -> (result or raised IndexError/TypeError,
    bytes written to file descriptor 1 during the call)."""
    def call(name, *args):
        capfdbinary.readouterr()
        try:
            result = getattr(num, name)(*args)
        except (IndexError, TypeError) as exc:
            result = exc
        captured = capfdbinary.readouterr()
        assert captured.err == b"", "the module wrote to stderr"
        return result, captured.out
    return call


@pytest.hookimpl(hookwrapper=True)
def pytest_runtest_makereport(item, call):
    outcome = yield
    report = outcome.get_result()
    seed = item.stash.get(SEED_KEY, None)
    if seed is not None and report.failed:
        report.sections.append(
            ("random seed", "rerun with VELDRA_TEST_SEED=%d" % seed))
