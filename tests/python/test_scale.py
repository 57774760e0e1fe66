"""One scale set to 1 in the exact stage: which families have one, the rows at 1 given their
powers back are the symbolic rows (sign and content included), veldra-reduce writes the same
bytes with and without it, and restore_scale refuses what it cannot restore."""

from pathlib import Path

import pytest

import veldra_multi
from veldra_multi import MultiPoly as M

from veldra_ibp import family_system, scaling
from veldra_ibp import reduce as job
from veldra_ibp.family_file import load_family
from veldra_ibp.laporta import sector_seeds

from families_with_invariants import bubble_with_two_masses

ROOT = Path(__file__).resolve().parents[2]
BENCH = ROOT / "bench" / "families"


@pytest.mark.parametrize("family, scale", [
    ("doubleboxst", "t"),
    (str(BENCH / "doubleboxm.toml"), "m2"),
    (str(BENCH / "nonplanarbox2m.toml"), "m2"),
    (bubble_with_two_masses(), "pp"),
    (bubble_with_two_masses("2*m1 - pp/3"), "pp"),
    # a number sets the scale: p.p = 1, a value with a constant part, a mass of 1, q.q = 1
    (bubble_with_two_masses("1"), None),
    (bubble_with_two_masses("m1 + 1"), None),
    (str(BENCH / "planarbox7m.toml"), None),
    (str(BENCH / "diamond2.toml"), None),
    ("doublebox", None),    # no invariants
])
def test_scale_of_is_the_last_invariant_of_homogeneous_kinematics(tmp_path, family, scale):
    if "\n" in family:
        (tmp_path / "family.toml").write_text(family)
        family = tmp_path / "family.toml"
    assert scaling.scale_of(load_family(family)) == scale


def rows_both_ways(family, dots, numerators, targets=None):
    system = family_system(family, dots, numerators)
    if targets is None:
        targets = sector_seeds(system.family, (1 << system.family.n_propagators) - 1, dots,
                               numerators)
    ids = job.target_ids(system, targets)
    symbolic = system.multi_equations(M)
    at_one = job.exact_equations(system)
    selected = veldra_multi.select_equations(symbolic, ids, 7)
    expected = veldra_multi.solve_ibps([symbolic[k] for k in selected], False)
    rows = veldra_multi.solve_ibps([at_one[k] for k in selected], False)
    return system, expected, rows


@pytest.mark.parametrize("family, dots, numerators", [
    ("boxst", 2, 2),
    ("doubleboxst", 1, 1),
    (str(BENCH / "doubleboxm.toml"), 1, 1),
    (str(BENCH / "nonplanarbox2m.toml"), 0, 1),
])
def test_rows_at_one_given_the_scale_back_are_the_symbolic_rows(family, dots, numerators):
    system, expected, rows = rows_both_ways(family, dots, numerators)
    scale = scaling.scale_of(system.family)
    assert all(len(c.variables) == len(system.variables) - 1
               for _, row in rows for c in row.values())
    for threads in (1, 3):
        restored = [(pivot, dict(row)) for pivot, row in rows]
        scaling.restore(veldra_multi, restored, system, scale, threads)
        assert restored == expected, f"{threads} threads"


def test_restore_scale_leaves_empty_rows_and_keeps_rows_in_their_places():
    system, expected, rows = rows_both_ways("doubleboxst", 1, 1)
    rows = [(pivot, row if k % 2 else {}) for k, (pivot, row) in enumerate(rows)]
    scaling.restore(veldra_multi, rows, system, "t")
    assert rows == [(pivot, row if k % 2 else {}) for k, (pivot, row) in enumerate(expected)]


def two_runs(tmp_path, monkeypatch, capfd, argv, suffix):
    outputs = []
    for name, scale in (("scaled", scaling.scale_of), ("symbolic", lambda family: None)):
        monkeypatch.setattr(scaling, "scale_of", scale)
        path = tmp_path / f"{name}{suffix}"
        job.main([*argv, "--output", str(path)])
        outputs.append((path.read_bytes(), capfd.readouterr().out))
    return outputs


@pytest.mark.parametrize("argv, suffix", [
    (["--family", "doubleboxst", "--dots", "2", "--numerators", "1",
      "--sector", "1,1,1,1,1,1,1"], ".json"),
    (["--family", "doubleboxst", "--dots", "2", "--numerators", "1",
      "--sector", "1,1,1,1,1,1,1", "--exact", "modular", "--jobs", "2"], ".m"),
    (["--family", str(BENCH / "doubleboxm.toml"), "--target", "1,1,1,1,1,1,1,-1,0",
      "--target", "1,1,1,1,1,1,2,0,0", "--no-select"], ".txt"),
])
def test_veldra_reduce_writes_the_same_bytes_with_the_scale_set_to_one(tmp_path, monkeypatch,
                                                                      capfd, argv, suffix):
    argv = [*argv, "--module", "sym", "--seed", "3"]
    (scaled, scaled_out), (symbolic, symbolic_out) = two_runs(tmp_path, monkeypatch, capfd,
                                                              argv, suffix)
    assert scaled == symbolic
    scale = "m2" if "doubleboxm" in argv[1] else "t"
    assert f"solved at {scale} = 1 and {scale} restored by dimension" in scaled_out
    assert "restored by dimension" not in symbolic_out


def test_restore_scale_refuses_what_it_cannot_restore():
    row = [(1, {1: M(["d", "s"], {(1, 0): 1}), 2: M(["d", "s"], {(0, 1): 2})})]
    weights = [1, 1]
    with pytest.raises(ValueError, match="the scale 'u' is none of the variables"):
        veldra_multi.restore_scale(row, ["d", "s", "t"], "u", weights, ["d"])
    with pytest.raises(ValueError, match="not in the variables without the scale"):
        veldra_multi.restore_scale(row, ["d", "t", "s"], "s", weights, ["d"])
    with pytest.raises(ValueError, match="an integral id without a weight"):
        veldra_multi.restore_scale(row, ["d", "s", "t"], "t", [1], ["d"])
    with pytest.raises(ValueError, match="threads must be at least 1"):
        veldra_multi.restore_scale(row, ["d", "s", "t"], "t", weights, ["d"], 0)
    for bad in ([1, {1: M(["d", "s"], 1)}], (1, []), (1, {1: 3}), (1, {"1": M(["d", "s"], 1)})):
        with pytest.raises(TypeError):
            veldra_multi.restore_scale([*row, bad], ["d", "s", "t"], "t", weights, ["d"])
    # Refused calls leave the rows alone; a good one gives each term the power of t it lacks.
    assert row[0][1][1] == M(["d", "s"], {(1, 0): 1})
    veldra_multi.restore_scale(row, ["d", "s", "t"], "t", [0, 1], ["d"])
    assert row == [(1, {1: M(["d", "s", "t"], {(1, 0, 0): 1}),
                        2: M(["d", "s", "t"], {(0, 1, 0): 2})})]
    veldra_multi.restore_scale(row := [(1, {1: M(["d", "s"], {(1, 0): 1}),
                                            2: M(["d", "s"], {(0, 1): 2})})],
                               ["d", "s", "t"], "t", [1, 1], ["d"])
    assert row == [(1, {1: M(["d", "s", "t"], {(1, 0, 1): 1}),
                        2: M(["d", "s", "t"], {(0, 1, 0): 2})})]
