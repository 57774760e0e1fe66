"""veldra_multi.select_equations on an example family: in one variable it selects what veldra
selects, with the other variables too; the selected equations, fewer than all, give every target
the row that solving the whole system gives it (up to a factor). Random systems, hostile and wrong
arguments are in test_poly_select.py."""

import pytest

import veldra
import veldra_multi
from veldra import FlintPoly
from veldra_multi import MultiPoly as M

from poly_cases import KINDS, check_targets
from veldra_ibp import family_system


def in_variables(variables):
    """A maker of MultiPoly in variables from coefficient lists in the first one."""
    rest = (0,) * (len(variables) - 1)
    return lambda coeffs: M(variables, {(i,) + rest: c for i, c in enumerate(coeffs)})


@pytest.mark.parametrize("variables", [("d",), ("d", "s", "t")], ids=len)
def test_family_as_veldra_selects_it(variables):
    # The point's first value is veldra's x: a system in d alone has the image that veldra's has.
    system = family_system("box", 1, 1)
    flint = system.poly_equations(FlintPoly)
    multi = system.poly_equations(in_variables(variables))
    targets = [system.id_of((2, 1, 1, 1))]
    for seed in (1, 12345):
        selected = veldra_multi.select_equations(multi, targets, seed)
        assert selected == veldra.select_equations(flint, targets, seed)
        assert len(selected) < len(multi)
        check_targets(KINDS["veldra_multi"], multi, targets, selected)
