"""veldra.select_equations on the example families: the selected equations, fewer than all, give
every target, exactly, the row that solving the whole system gives it (up to a factor). Random
systems, hostile and wrong arguments are in test_poly_select.py."""

import pytest

import veldra
from veldra import FlintPoly

from poly_cases import KINDS, check_targets
from veldra_ibp import family_system
from veldra_ibp.laporta import sector_seeds

FAMILIES = [
    ("box", (1, 1), [(2, 1, 1, 1)], 0b1111),
    ("sunrise", (2, 1), [(1, 1, 3, 0, 0)], 0b111),
    ("doublebox", (1, 1), [(2, 1, 1, 1, 1, 1, 1, -1, 0)], 0b1111111),
]


@pytest.mark.parametrize("name, seeds, targets, sector", FAMILIES, ids=[f[0] for f in FAMILIES])
def test_families(name, seeds, targets, sector):
    system = family_system(name, *seeds)
    equations = system.poly_equations(FlintPoly)
    sector_ids = [system.id_of(i) for i in sector_seeds(system.family, sector, *seeds)]
    for ids in ([system.id_of(t) for t in targets], [k for k in sector_ids if k is not None]):
        selected = veldra.select_equations(equations, ids)
        assert len(selected) < len(equations)
        check_targets(KINDS["veldra"], equations, ids, selected)
