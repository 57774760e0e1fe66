"""veldra_multi on several threads: solve_ibps_parallel gives the rows of solve_ibps (those it
is asked to keep), and reduce_targets the same reductions, and the writers the same text, for any number of threads,
reduce_targets releasing the rows if asked; a hook sees each phase end, and what it raises leaves
the call."""

import pytest

import veldra_multi
from veldra_multi import MultiPoly as M

from veldra_ibp import family_system
from veldra_ibp import reduce as job
from veldra_ibp.laporta import sector_seeds
from veldra_ibp.targets import MultiExact


def selection(family, dots, numerators):
    system = family_system(family, dots, numerators)
    equations = system.multi_equations(M)
    top = (1 << system.family.n_propagators) - 1
    targets = sector_seeds(system.family, top, dots, numerators)
    selected = veldra_multi.select_equations(equations, job.target_ids(system, targets), 1)
    return system, [equations[k] for k in selected], targets


CASES = [("boxst", 2, 2), ("doubleboxst", 1, 1)]


@pytest.mark.parametrize("family, dots, numerators", CASES)
def test_threads_give_the_rows_and_reductions_of_one(family, dots, numerators):
    system, equations, targets = selection(family, dots, numerators)
    rows = veldra_multi.solve_ibps(equations, False)
    for threads in (1, 2, 5):
        assert veldra_multi.solve_ibps_parallel(equations, threads) == rows, f"{threads} threads"
    # Every third pivot kept: the others' rows come back empty, in their places.
    keep = [pivot for pivot, _ in rows][::3]
    for threads in (1, 2):
        kept = veldra_multi.solve_ibps_parallel(equations, threads, keep)
        assert kept == [(p, row if p in keep else {}) for p, row in rows], f"{threads} threads"
    for factored in (False, True):
        one = MultiExact(M, system.variables, factored=factored).reduce_all(system, rows, targets)
        for threads in (2, 5):
            many = MultiExact(M, system.variables, factored=factored, threads=threads)
            assert many.reduce_all(system, rows, targets) == one, f"{threads} threads"
    # Released, the rows' dicts are emptied, and the reductions are the same.
    copies = [(pivot, dict(row)) for pivot, row in rows]
    released = MultiExact(M, system.variables, threads=2, release_rows=True)
    assert released.reduce_all(system, copies, targets) == \
        MultiExact(M, system.variables).reduce_all(system, rows, targets)
    assert all(row == {} for _, row in copies)


@pytest.mark.parametrize("family, dots, numerators", CASES)
def test_writers_factor_on_threads_to_the_same_text(family, dots, numerators):
    system, equations, targets = selection(family, dots, numerators)
    rows = veldra_multi.solve_ibps(equations, False)
    reductions = MultiExact(M, system.variables, factored=True).reduce_all(system, rows, targets)
    coefficients = [c for r in reductions if r.terms for _, c in r.terms]
    compact = veldra_multi.compact_json(coefficients)
    text = veldra_multi.coefficients_text(coefficients, True)
    for threads in (2, 5):
        assert veldra_multi.compact_json(coefficients, threads=threads) == compact
        assert veldra_multi.coefficients_text(coefficients, True, threads=threads) == text


def test_no_threads_is_refused():
    s = M(("d", "s"), {(0, 1): 1})
    with pytest.raises(ValueError, match="threads must be at least 1"):
        veldra_multi.solve_ibps_parallel([{1: s}], 0)
    with pytest.raises(ValueError, match="threads must be at least 1"):
        veldra_multi.reduce_targets(["d", "s"], [(1, {1: s})], [{1: (1, 1)}], False, 0)
    with pytest.raises(ValueError, match="threads must be at least 1"):
        veldra_multi.compact_json([(s, (1, []))], threads=0)


def test_a_hook_sees_the_end_of_each_phase_and_what_it_raises_stops_the_call():
    _, equations, _ = selection("doubleboxst", 1, 1)
    ends = set()

    def record(phase, done, total):
        if done == total:
            ends.add(phase)

    class Stop(Exception):
        pass

    def stop(phase, done, total):
        if phase == "back substitution" and done < total:
            raise Stop

    try:
        veldra_multi._set_progress(record)
        veldra_multi.solve_ibps_parallel(equations, 2)
        assert ends == {"forward elimination", "back substitution"}
        veldra_multi._set_progress(stop)
        with pytest.raises(Stop):
            veldra_multi.solve_ibps_parallel(equations, 2)
    finally:
        veldra_multi._set_progress(None)
