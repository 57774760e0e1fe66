"""Writes the target list of a benchmark problem: every integral of a family whose positive
indices lie on its propagators, with r (the sum of positive indices) at most R, at most D dots
(r minus the number of positive indices) and numerator powers (minus the sum of the other
indices) at most S; the integrals of zero sectors are left to the reducer.

    scripts/python bench/make_targets.py bench/families/diamond2.toml 8 3 3 > diamond2.txt
"""

import sys
from itertools import product

sys.path.insert(0, __file__.rsplit("/bench/", 1)[0])
from veldra_ibp.family_file import load_family  # noqa: E402


def targets(family, max_r, max_dots, max_power):
    for indices in product(range(-max_power, max_dots + 2), repeat=family.n_lines):
        if any(a > 0 for a in indices[family.n_propagators:]):
            continue
        positive = [a for a in indices if a > 0]
        r, power = sum(positive), -sum(a for a in indices if a < 0)
        if positive and r <= max_r and r - len(positive) <= max_dots and power <= max_power:
            yield indices


def main():
    path, max_r, max_dots, max_power = sys.argv[1], *map(int, sys.argv[2:5])
    family = load_family(path)
    for indices in targets(family, max_r, max_dots, max_power):
        print(",".join(map(str, indices)))


if __name__ == "__main__":
    main()
