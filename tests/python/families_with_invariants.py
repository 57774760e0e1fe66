"""Family files with invariants that the tests of the generator and of the main job share."""


def bubble_with_two_masses(pp="pp"):
    """The bubble with the masses m1 and 2*m2 - m1/3 in m1, m2 and pp, and p.p = pp (the text)."""
    return f"""\
name = "bubblem"
loops = ["k"]
externals = ["p"]
invariants = ["m1", "m2", "pp"]
propagators = [{{ momentum = "k", mass2 = "m1" }}, {{ momentum = "k+p", mass2 = "2*m2 - m1/3" }}]

[kinematics]
"p.p" = "{pp}"
"""
