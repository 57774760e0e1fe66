"""Cut lines (reverse unitarity): an integral with index at most 0 on a cut line vanishes, so the
cut family's reductions are the uncut ones with the integrals of sectors lacking a cut line
dropped, and its symmetries map cut lines onto cut lines only."""

import pytest

from veldra_ibp import FamilyFileError, family_system, load_family, master_integrals
from veldra_ibp.laporta import PRIME
from veldra_ibp.symmetry import SectorSymmetries
from veldra_ibp.targets import Modular, reduce_target

D = 37

BUBBLE = """\
name = "bubble2"
loops = ["k"]
externals = ["p"]
propagators = [{{ momentum = "k", mass2 = 1 }}, {{ momentum = "k+p", mass2 = {mass2} }}]
legs = ["p", "-p"]
{cut}
[kinematics]
"p.p" = "13/4"
"""


def bubble(tmp_path, mass2, cut):
    path = tmp_path / f"bubble_{mass2}_{len(cut)}.toml"
    path.write_text(BUBBLE.format(mass2=mass2, cut=f"cut = {list(cut)}" if cut else ""))
    return path


def modular_rows(system):
    veldra_num = pytest.importorskip("veldra_num")
    return veldra_num.solve_ibps(system.modp_equations(D), False)


# second mass squared, cut lines, masters: the uncut bubble has the bubble and its tadpoles (one
# when the masses are equal, the two tadpoles mapping onto each other); a tadpole lacks a line,
# so cutting both lines leaves the bubble's own sector alone, with its one master
MASTER_CASES = [
    (1, [], ["I(1,1)", "I(1,0)"]),
    (1, [1, 2], ["I(1,1)"]),
    (2, [], ["I(1,1)", "I(0,1)", "I(1,0)"]),
    (2, [2, 1], ["I(1,1)"]),
    (1, [1], ["I(1,1)", "I(1,0)"]),
    (2, [2], ["I(1,1)", "I(0,1)"]),
]


@pytest.mark.parametrize("mass2, cut, names", MASTER_CASES)
def test_cut_bubble_has_its_known_masters(tmp_path, mass2, cut, names):
    system = family_system(bubble(tmp_path, mass2, cut), 2, 1)
    assert [system.name(k) for k in master_integrals(system, modular_rows(system))] == names


@pytest.mark.parametrize("mass2, cut", [(1, [1, 2]), (2, [1, 2]), (1, [1]), (2, [2])])
def test_cut_reductions_are_the_uncut_ones_without_the_cut_away_sectors(tmp_path, mass2, cut):
    uncut = family_system(bubble(tmp_path, mass2, []), 2, 1, symmetries=False)
    system = family_system(bubble(tmp_path, mass2, cut), 2, 1)
    field = Modular(PRIME, (D,))
    kept = set(cut)
    for target in [(2, 1), (1, 2), (2, 2), (3, 1), (1, 3), (1, 1)]:
        expected = [(indices, c) for indices, c in
                    reduce_target(uncut, modular_rows(uncut), field, target).terms
                    if all(indices[n - 1] > 0 for n in kept)]
        assert reduce_target(system, modular_rows(system), field, target).terms == expected


@pytest.mark.parametrize("cut, automorphisms", [([], 1), ([1, 2], 1), ([1], 0), ([2], 0)])
def test_symmetries_map_cut_lines_onto_cut_lines(tmp_path, cut, automorphisms):
    family = load_family(bubble(tmp_path, 1, cut))
    symmetries = SectorSymmetries(family, family.nonzero_sectors())
    assert len(symmetries.automorphisms[0b11]) == automorphisms


def test_zero_sectors_lack_a_cut_line(tmp_path):
    family = load_family(bubble(tmp_path, 2, [2]))
    assert [family.is_zero_sector(mask) for mask in range(4)] == [True, True, False, False]


def test_a_numerator_line_is_not_cut(tmp_path):
    path = tmp_path / "numerator.toml"
    path.write_text('name = "n"\nloops = ["k"]\nexternals = ["p1", "p2"]\n'
                    'propagators = ["k", "k+p1"]\nnumerators = ["k+p2"]\ncut = [3]\n'
                    '[kinematics]\n"p1.p1" = 1\n"p2.p2" = 2\n"p1.p2" = 3\n')
    with pytest.raises(FamilyFileError) as error:
        load_family(path)
    assert str(error.value) == f"{path}: cut[0]: line 3 is a numerator; only propagators can be cut"
