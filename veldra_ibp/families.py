"""The integral families shipped with veldra, each a few lines of data.

Kinematics are fixed to rational numbers away from thresholds; propagators are q^2 - m^2.
"""

from fractions import Fraction

from .family import Family


def bubble(mass2=1, p2=Fraction(13, 4)):
    """One-loop bubble, one massive and one massless line: 2 masters."""
    return Family(
        "bubble", loops=["k"], externals=["p"], kinematics={"p.p": p2},
        propagators=[("k", mass2), "k+p"], legs=["p", "-p"],
        description=f"one-loop bubble, one line of mass^2 {mass2}, p^2 = {p2}")


def box(s=-3, t=-5):
    """One-loop massless box with on-shell legs: 3 masters."""
    u = -s - t
    return Family(
        "box", loops=["k"], externals=["p1", "p2", "p3"],
        kinematics={"p1.p1": 0, "p2.p2": 0, "p3.p3": 0,
                    "p1.p2": Fraction(s, 2), "p2.p3": Fraction(t, 2), "p1.p3": Fraction(u, 2)},
        propagators=["k", "k+p1", "k+p1+p2", "k+p1+p2+p3"],
        legs=["p1", "p2", "p3", "-p1-p2-p3"],
        description=f"one-loop massless box, p_i^2 = 0, s = {s}, t = {t}")


def sunrise(mass2=1, p2=Fraction(5, 2)):
    """Two-loop sunrise with three lines of equal mass: 3 masters."""
    return Family(
        "sunrise", loops=["k1", "k2"], externals=["p"], kinematics={"p.p": p2},
        propagators=[("k1", mass2), ("k2", mass2), ("k1+k2+p", mass2)],
        numerators=["k1+p", "k2+p"], legs=["p", "-p"],
        description=f"two-loop equal-mass sunrise, m^2 = {mass2}, p^2 = {p2}")


def double_box(s=-3, t=-5):
    """Two-loop massless planar double box with on-shell legs: 8 masters."""
    u = -s - t
    return Family(
        "doublebox", loops=["k1", "k2"], externals=["p1", "p2", "p3"],
        kinematics={"p1.p1": 0, "p2.p2": 0, "p3.p3": 0,
                    "p1.p2": Fraction(s, 2), "p2.p3": Fraction(t, 2), "p1.p3": Fraction(u, 2)},
        propagators=["k1", "k1+p1", "k1+p1+p2", "k2", "k2+p1+p2", "k2+p1+p2+p3", "k1-k2"],
        numerators=["k1+p1+p2+p3", "k2+p1"],
        legs=["p1", "p2", "p3", "-p1-p2-p3"],
        description=f"two-loop massless planar double box, p_i^2 = 0, s = {s}, t = {t}")


FAMILIES = {"bubble": bubble, "box": box, "sunrise": sunrise, "doublebox": double_box}
