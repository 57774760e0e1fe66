"""What veldra-reduce prints of the targets' reductions: all of a short list, a summary of a long
one unless --print, and a long list once where both modules run."""

import itertools

import pytest

from veldra_ibp import reduce as reduce_module


@pytest.fixture(scope="module")
def reduce_job():
    pytest.importorskip("veldra_num")
    pytest.importorskip("veldra")
    return reduce_module


def box_targets(path, count):
    """count integrals of the box's top sector and its subsectors, with up to two dots."""
    integrals = [i for i in itertools.product(range(0, 3), repeat=4) if sum(i) >= 2][:count]
    path.write_text("".join(",".join(map(str, i)) + "\n" for i in integrals))
    return path


# (targets, module, --print, reductions printed per module, summaries)
CASES = [
    (20, "both", False, [20, 20], []),
    (21, "both", False, [0, 0], ["21 reductions (mod 1000003) not printed: more than 20 (--print",
                                 "21 reductions (exact) not printed: more than 20 (--print"]),
    (21, "both", True, [0, 21], ["21 reductions (mod 1000003) not printed; the exact ones are "
                                 "printed below"]),
    (21, "num", True, [21], []),
    (21, "sym", False, [0], ["21 reductions (exact) not printed: more than 20"]),
]


@pytest.mark.parametrize("count, module, print_all, printed, summaries", CASES)
def test_a_long_list_is_printed_when_asked_and_once(reduce_job, capsys, tmp_path, count, module,
                                                    print_all, printed, summaries):
    path = box_targets(tmp_path / "targets.txt", count)
    args = ["--family", "box", "--seed", "7", "--module", module, "--targets", str(path),
            "--dots", "2"] + (["--print"] if print_all else [])
    reduce_job.main(args)
    out = capsys.readouterr().out
    blocks = out.split("\nstage      reducing with ")[1:]
    assert len(blocks) == len(printed)
    for block, expected in zip(blocks, printed):
        assert sum(1 for line in block.splitlines() if line.startswith("target     ")) == expected
    for summary in summaries:
        assert f"targets    {summary}" in out
    assert "FAILED" not in out


def test_a_summary_says_which_seeds_reach_the_unreached(reduce_job, capsys, tmp_path):
    path = box_targets(tmp_path / "targets.txt", 29)
    path.write_text(path.read_text() + "4,4,4,4\n")
    with pytest.raises(SystemExit) as stop:
        reduce_job.main(["--family", "box", "--seed", "7", "--module", "num", "--targets",
                         str(path), "--dots", "1"])
    out = capsys.readouterr().out
    assert stop.value.code == ("veldra-reduce: 2 targets are not reduced: the seeds do not "
                               "reach them (see above)")
    assert "targets    30 reductions (mod 1000003) not printed: more than 20" in out
    assert " of them need integrals that the system does not hold; --dots 12 --numerators 1 " \
           "reach them\n" in out


def test_quiet_prints_the_stages_and_the_check_alone(reduce_job, capsys):
    reduce_job.main(["--family", "box", "--seed", "7", "--quiet"])
    lines = capsys.readouterr().out.splitlines()
    assert lines[0].startswith("stage      generating the system")
    assert not [line for line in lines
                if line.startswith(("family", "seeds", "system", "masters", "target"))]
    assert any(line.startswith("stage      checking at a second random d") for line in lines)
    assert "equal those of veldra_num's rows of the whole system there" in lines[-2]
