"""Permutations of the legs that keep the kinematics (veldra_ibp/symmetry.py): found by a search
that keeps the legs' scalar products, the same maps as trying every permutation, and at most
MAX_LEG_MAPS of them where the legs are all alike."""

import subprocess
import sys
from itertools import permutations
from pathlib import Path

import pytest

from veldra_ibp import linalg, load_family
from veldra_ibp.symmetry import (MAX_LEG_MAPS, MAX_SEARCH_STEPS, _map_external, _plain_matrix,
                                 external_maps)

ROOT = Path(__file__).resolve().parents[2]


def every_permutation(family):
    """The maps by trying all permutations of the legs, as an oracle."""
    legs, n_ext = family.legs, len(family.externals)
    basis = []
    for i, leg in enumerate(legs):
        if len(basis) < n_ext and linalg.rank([legs[j] for j in basis] + [leg]) > len(basis):
            basis.append(i)
    inverse = linalg.inverse([legs[i] for i in basis])
    maps = []
    for perm in permutations(range(len(legs))):
        matrix = _plain_matrix(linalg.mat_mul(inverse, [legs[perm[i]] for i in basis]))
        if all(_map_external(matrix, legs[i]) == tuple(legs[perm[i]]) for i in range(len(legs))) \
                and all(family.external_dot(matrix[e], matrix[f]) ==
                        family.external_products[(e, f)] for e in range(n_ext)
                        for f in range(n_ext)) and matrix not in maps:
            maps.append(matrix)
    return maps


@pytest.mark.parametrize("name", ["box", "boxst", "doublebox", "bubble", "sunrise",
                                  str(ROOT / "examples" / "triangle.toml")])
def test_the_search_finds_the_maps_of_every_permutation(name):
    family = load_family(name)
    found = external_maps(family)
    assert sorted(found) == sorted(every_permutation(family))
    identity = [[int(e == f) for f in range(len(family.externals))]
                for e in range(len(family.externals))]
    assert not found or found[0] == identity


def one_loop_family(n_externals, value):
    """A one-loop family of n_externals + 1 legs, each line adding one more external."""
    externals = [f"p{i}" for i in range(1, n_externals + 1)]
    lines = ['"k"'] + ['"k+' + "+".join(externals[:i]) + '"' for i in range(1, n_externals + 1)]
    text = [f'name = "legs{n_externals + 1}"', 'loops = ["k"]',
            "externals = [" + ", ".join(f'"{e}"' for e in externals) + "]",
            "propagators = [" + ", ".join(lines) + "]", "[kinematics]"]
    for i in range(n_externals):
        for j in range(i, n_externals):
            text.append(f'"{externals[i]}.{externals[j]}" = {value(i, j)}')
    return "\n".join(text) + "\n"


CHECK = """
import sys
from veldra_ibp import load_family
from veldra_ibp.symmetry import external_maps
print(len(external_maps(load_family(sys.argv[1]))))
"""


@pytest.mark.parametrize("value, maps, warned", [
    (lambda i, j: 7 * i * i + 3 * j + i * j + 1, 1, False),  # generic: the identity alone
    (lambda i, j: 0 if i == j else 1, MAX_LEG_MAPS, True),    # nine legs alike: 9! permutations
])
def test_ten_legs_are_searched_without_their_factorial(tmp_path, value, maps, warned):
    path = tmp_path / "legs10.toml"
    path.write_text(one_loop_family(9, value))
    done = subprocess.run([sys.executable, "-c", CHECK, str(path)], capture_output=True,
                          text=True, timeout=120, cwd=ROOT)
    assert done.returncode == 0, done.stderr
    assert int(done.stdout) == maps
    warning = (f"WARNING    legs10: more than {MAX_LEG_MAPS} permutations of its 10 legs keep "
               f"the kinematics; symmetries use the first {MAX_LEG_MAPS}")
    assert (warning in done.stderr) == warned


def test_legs_given_alike_stop_the_search_with_a_warning(tmp_path):
    """Six legs p1 and six p2: 6! 6! permutations keep the products and give one map."""
    path = tmp_path / "alike.toml"
    legs = ", ".join(['"p1"'] * 6 + ['"p2"'] * 6 + ['"-p1-p2"'])
    path.write_text(f'name = "alike"\nloops = ["k"]\nexternals = ["p1", "p2"]\n'
                    f'propagators = ["k", "k+p1", "k+p1+p2"]\nlegs = [{legs}]\n'
                    '[kinematics]\n"p1.p1" = 1\n"p2.p2" = 3\n"p1.p2" = "5/2"\n')
    done = subprocess.run([sys.executable, "-c", CHECK, str(path)], capture_output=True,
                          text=True, timeout=120, cwd=ROOT)
    assert done.returncode == 0, done.stderr
    assert int(done.stdout) == 1
    assert done.stderr == ("WARNING    alike: the permutations of its 13 legs that keep the "
                           f"kinematics were searched for {MAX_SEARCH_STEPS:,} steps; symmetries "
                           "use the 1 found (fewer sectors may be related, the results stay "
                           "right)\n")
