"""IBP system generator for Feynman-integral families (standard library only).

    from veldra_ibp import family_system
    system = family_system("doublebox", dots=1, numerators=2)
    system.n_equations, system.n_integrals, system.n_entries
    rows = veldra_num.solve_ibps(system.modp_equations(d=37), False)
    rows = veldra.solve_ibps(system.poly_equations(veldra.FlintPoly), False)
    system.name(rows[-1][0])          # 'I(1,1,1,1,1,1,1,0,0)'

A family with invariants (family_file.py) has coefficients polynomial in them too:

    system = family_system("boxst")
    system.variables                  # ('d', 's', 't')
    rows = veldra_num.solve_ibps(system.modp_equations(37, PRIME, (-3, -5)), False)
    rows = veldra_multi.solve_ibps(system.multi_equations(veldra_multi.MultiPoly), False)
"""

from .family_file import FAMILIES, FamilyFileError, load_family, shipped_names
from .laporta import PRIME, IbpSystem, generate
from .masters import master_integrals, unreduced_integrals


# (dots, numerators) in order of growing systems; for the double box these give about
# 1.3k, 7k, 22k, 23k, 55k, 71k, 117k, 173k and 226k equations.
SEED_LADDER = [(0, 1), (1, 1), (1, 2), (2, 1), (1, 3), (2, 2), (1, 4), (2, 3), (1, 5)]


def family_system(name, dots=1, numerators=1, symmetries=True):
    """The Laporta system of a shipped family ('bubble', 'box', 'sunrise', 'doublebox', 'boxst',
    'doubleboxst') or of a family file (a path to a .toml file, see family_file.py); raises
    FamilyFileError.

    dots: extra powers of denominators seeded; numerators: total numerator power seeded.
    The result holds the equations with coefficients as integer polynomials in d (and the
    family's invariants) and converts them: modp_equations(d, prime, invariants) for veldra_num,
    poly_equations(veldra.FlintPoly) for veldra, multi_equations(veldra_multi.MultiPoly) for
    veldra_multi where the family has invariants.
    """
    return generate(load_family(name), dots, numerators, symmetries)


__all__ = ["FAMILIES", "PRIME", "SEED_LADDER", "FamilyFileError", "IbpSystem", "generate",
           "family_system", "load_family", "master_integrals", "shipped_names",
           "unreduced_integrals"]
