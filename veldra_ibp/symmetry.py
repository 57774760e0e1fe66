"""Symmetries between sectors: changes of loop momenta (k -> A k + B p, |det A| = 1) combined
with permutations of the external legs that leave every invariant unchanged, under which the
denominators of one sector become denominators of another (or the same) sector.

Equivalent sectors have equal integrals, so all but one per class (the representative) are
mapped onto it; a representative's own nontrivial maps give relations among its integrals.
"""

import sys
from fractions import Fraction
from itertools import product as cartesian

from . import linalg

# Leg permutations that keep the kinematics, at most: each is tried on every sector, and
# kinematics that many permutations keep (all legs alike) would have the factorial of the legs.
MAX_LEG_MAPS = 24
# Steps of the search for them at most, where legs alike give many permutations the same map.
MAX_SEARCH_STEPS = 100_000


def _plain(x):
    """An integral Fraction as int, so that the search runs on fast int arithmetic."""
    return int(x) if isinstance(x, Fraction) and x.denominator == 1 else x


def _plain_matrix(matrix):
    return [[_plain(x) for x in row] for row in matrix]


def _small_det(matrix):
    """Determinant by cofactor expansion (matrices here are at most 3x3)."""
    if len(matrix) == 1:
        return matrix[0][0]
    return sum((-1) ** col * matrix[0][col]
               * _small_det([row[:col] + row[col + 1:] for row in matrix[1:]])
               for col in range(len(matrix)) if matrix[0][col])


class Transformation:
    """A change of momenta with the images of all lines, D_n -> sum_m alpha[m] D_m + beta."""

    def __init__(self, family, images):
        self.family = family
        self.images = images  # momentum-basis element -> image vector
        self.line_images = []
        for momentum, mass in zip(family.line_momenta, family.line_masses):
            moved = self.apply(momentum)
            alpha, beta = family.dot_in_lines(moved, moved)
            self.line_images.append((tuple(_plain(c) for c in alpha), _plain(beta - mass)))
        self._powers = {}

    def apply(self, momentum):
        size = len(momentum)
        result = [Fraction(0)] * size
        for x, coefficient in enumerate(momentum):
            if coefficient:
                image = self.images[x]
                for y in range(size):
                    if image[y]:
                        result[y] += coefficient * image[y]
        return tuple(result)

    def key(self):
        return tuple(self.line_images)

    def line_power(self, n, power):
        """(image of D_n)^power as {packed exponents over lines: coefficient} (see _pack)."""
        powers = self._powers.setdefault(n, [{0: 1}])
        while len(powers) <= power:
            powers.append(_multiply(powers[-1], self._line_polynomial(n)))
        return powers[power]

    def _line_polynomial(self, n):
        alpha, beta = self.line_images[n]
        poly = {1 << (_BITS * m): c for m, c in enumerate(alpha) if c}
        if beta:
            poly[0] = beta
        return poly

    def map_integral(self, indices):
        """I(indices) as {indices: coefficient} after the change of momenta.

        Denominators must map to single lines (true for lines of the sector the map was found
        for); numerators are expanded, which may cancel denominators.
        """
        size = self.family.n_lines
        if -sum(a for a in indices if a < 0) >> _BITS:
            raise ValueError(f"a numerator power of 2^{_BITS} or more in {indices}")
        base = [0] * size
        numerator = {0: 1}
        for n, a in enumerate(indices):
            if a > 0:
                alpha, beta = self.line_images[n]
                target = next(m for m, c in enumerate(alpha) if c)
                base[target] += a
            elif a < 0:
                numerator = _multiply(numerator, self.line_power(n, -a))
        # distinct exponents give distinct integrals, and _multiply drops zero coefficients
        mask = (1 << _BITS) - 1
        shifts = [(b, _BITS * n) for n, b in enumerate(base)]
        return {tuple([b - (packed >> shift & mask) for b, shift in shifts]): coefficient
                for packed, coefficient in numerator.items()}


# Polynomials in the lines are {packed exponents: coefficient}, the exponent of line n in bits
# _BITS * n and up: a product of monomials is a sum of ints, much faster than adding tuples.
# Exponents here are numerator powers, far below 2^_BITS (map_integral checks).
_BITS = 24


def _multiply(left, right):
    result = {}
    get = result.get
    for e1, v1 in left.items():
        for e2, v2 in right.items():
            exponent = e1 + e2
            result[exponent] = get(exponent, 0) + v1 * v2
    return {e: v for e, v in result.items() if v}


def external_maps(family):
    """Linear maps of the externals (E x E matrices, row e = image of p_e) that permute the legs
    and keep every scalar product of externals; the identity first, and at most MAX_LEG_MAPS of
    them (with a warning on standard error where more exist)."""
    legs = family.legs
    n_ext = len(family.externals)
    basis = _independent_subset(legs, n_ext)
    basis_inverse = linalg.inverse([legs[i] for i in basis])
    maps = []
    for perm in _gram_preserving_permutations(family):
        if perm is None:
            _warn(f"{family.name}: the permutations of its {len(legs)} legs that keep the "
                  f"kinematics were searched for {MAX_SEARCH_STEPS:,} steps; symmetries use the "
                  f"{len(maps)} found (fewer sectors may be related, the results stay right)")
            break
        targets = [legs[perm[i]] for i in basis]
        matrix = _plain_matrix(linalg.mat_mul(basis_inverse, targets))  # p_e -> row e
        permutes_legs = all(_map_external(matrix, legs[i]) == tuple(legs[perm[i]])
                            for i in range(len(legs)))
        keeps_invariants = all(
            family.external_dot(matrix[e], matrix[f]) == family.external_products[(e, f)]
            for e in range(n_ext) for f in range(n_ext))
        if permutes_legs and keeps_invariants and matrix not in maps:
            if len(maps) == MAX_LEG_MAPS:
                _warn(f"{family.name}: more than {MAX_LEG_MAPS} permutations of its {len(legs)} "
                      f"legs keep the kinematics; symmetries use the first {MAX_LEG_MAPS} "
                      "(fewer sectors may be related, the results stay right)")
                break
            maps.append(matrix)
    return maps


def _warn(text):
    print(f"WARNING    {text}", file=sys.stderr, flush=True)


def _gram_preserving_permutations(family):
    """The permutations of the legs that keep every product legs[i].legs[j], the identity
    first, then None if the search stopped after MAX_SEARCH_STEPS steps: a search that drops a
    partial permutation as soon as one product differs, so that generic kinematics cost about
    as many steps as legs instead of their factorial. Keeping the products is necessary for a
    map that permutes the legs and keeps the invariants."""
    legs = family.legs
    size = len(legs)
    gram = [[family.external_dot(legs[i], legs[j]) for j in range(size)] for i in range(size)]
    perm, used = [], [False] * size
    # (leg to place, next candidate for it), depth first without recursion
    stack, steps = [0], 0
    while stack:
        i, j = len(perm), stack[-1]
        if i == size:
            yield tuple(perm)
        if i == size or j == size:
            stack.pop()
            if perm:
                used[perm.pop()] = False
            continue
        stack[-1] += 1
        steps += 1
        if steps > MAX_SEARCH_STEPS:
            yield None
            return
        if used[j] or gram[i][i] != gram[j][j] or \
                any(gram[i][k] != gram[j][perm[k]] for k in range(i)):
            continue
        perm.append(j)
        used[j] = True
        stack.append(0)


def _map_external(matrix, vector):
    # matrix is square (E x E), and empty when there are no externals
    return tuple(sum(vector[e] * matrix[e][f] for e in range(len(vector)))
                 for f in range(len(vector)))


def _independent_subset(vectors, size):
    chosen = []
    for i, vector in enumerate(vectors):
        if len(chosen) == size:
            break
        if linalg.rank([vectors[j] for j in chosen] + [vector]) > len(chosen):
            chosen.append(i)
    if len(chosen) == size:  # also the empty basis of a family without externals
        return chosen
    raise ValueError("the legs do not span the external momenta")


class SectorSymmetries:
    """Finds, for every nonzero sector, the maps onto other sectors; picks representatives."""

    def __init__(self, family, nonzero_sectors):
        self.family = family
        self.nonzero = sorted(nonzero_sectors)
        self.maps_to = {}        # sector -> {image sector: [momentum images of each map]}
        self.automorphisms = {}  # representative -> [Transformation] (identity excluded)
        self.representative = {}
        self.map_to_representative = {}
        self._ext_maps = external_maps(family)
        self._momenta = [tuple(_plain(x) for x in momentum) for momentum in family.line_momenta]
        self._line_lookup = self._build_line_lookup()
        for sector in self.nonzero:
            self._find_maps(sector)
        self._choose_representatives()

    def _build_line_lookup(self):
        lookup = {}
        family = self.family
        # A cut line is a delta function: it maps onto cut lines only, as if of its own mass.
        for n in range(family.n_propagators):
            momentum, mass = self._momenta[n], (family.line_masses[n], n in family.cut)
            lookup.setdefault((momentum, mass), (n, 1))
            lookup.setdefault((tuple(-x for x in momentum), mass), (n, -1))
        return lookup

    def _find_maps(self, sector):
        family = self.family
        L = family.n_loops
        lines = family.sector_lines(sector)
        basis = _independent_subset_or_none([family.line_momenta[n][:L] for n in lines], L)
        if basis is None:
            self.maps_to[sector] = {}
            return
        basis_lines = [lines[i] for i in basis]
        c_inverse = _plain_matrix(linalg.inverse([self._momenta[n][:L] for n in basis_lines]))
        candidates = [[(m, sign) for m in range(family.n_propagators) for sign in (1, -1)
                       if family.line_masses[m] == family.line_masses[n]
                       and (m in family.cut) == (n in family.cut)] for n in basis_lines]
        # The loop part A of a change depends on the choice alone: choices with |det A| != 1
        # are dropped once, not once per map of the externals (same maps, same order).
        turns = []
        for choice in cartesian(*candidates):
            targets_k = [[sign * x for x in self._momenta[m][:L]] for m, sign in choice]
            a_matrix = linalg.mat_mul(c_inverse, targets_k)
            if abs(_small_det(a_matrix)) == 1:
                turns.append((choice, a_matrix))
        found = {}
        for ext_map in self._ext_maps:
            moved = [_map_external(ext_map, self._momenta[n][L:]) for n in basis_lines]
            for choice, a_matrix in turns:
                images = self._solve(c_inverse, ext_map, choice, a_matrix, moved)
                image = self._image_sector(images, lines)
                if image is None:
                    continue
                found.setdefault(image, []).append(images)
        self.maps_to[sector] = found

    def _solve(self, c_inverse, ext_map, choice, a_matrix, moved):
        """The change of momenta sending each basis line to the chosen line (with sign), given
        its loop part A and the basis lines' external parts under ext_map."""
        L = self.family.n_loops
        shifts = []
        for (m, sign), moved_n in zip(choice, moved):
            shifts.append([sign * x - y for x, y in zip(self._momenta[m][L:], moved_n)])
        b_matrix = linalg.mat_mul(c_inverse, shifts)
        images = [tuple(a_matrix[a]) + tuple(b_matrix[a]) for a in range(L)]
        images += [(0,) * L + tuple(row) for row in ext_map]
        return tuple(images)

    def _image_sector(self, images, lines):
        image_mask = 0
        size = len(images)
        for n in lines:
            momentum = self._momenta[n]
            moved = [0] * size
            for x in range(size):
                if momentum[x]:
                    coefficient, image = momentum[x], images[x]
                    for y in range(size):
                        moved[y] += coefficient * image[y]
            moved = tuple(moved)
            hit = self._line_lookup.get((moved, (self.family.line_masses[n], n in self.family.cut)))
            if hit is None:
                return None
            image_mask |= 1 << hit[0]
        return image_mask

    def _choose_representatives(self):
        """The smallest sector of each class represents it; sectors are visited smallest first,
        so the first sector met of a class is its representative."""
        for sector in self.nonzero:
            if sector in self.representative:
                continue
            for member in {sector} | set(self.maps_to[sector]):
                self.representative[member] = sector
                if member != sector:
                    images = self.maps_to[member][sector][0]
                    self.map_to_representative[member] = Transformation(self.family, images)
            self.automorphisms[sector] = self._automorphisms(sector)

    def _automorphisms(self, sector):
        """The distinct maps of the sector onto itself, as line maps, without the identity."""
        size = self.family.n_lines
        identity = tuple((tuple(int(x == n) for x in range(size)), 0) for n in range(size))
        seen = {identity}
        automorphisms = []
        for images in self.maps_to[sector].get(sector, ()):
            transformation = Transformation(self.family, images)
            if transformation.key() not in seen:
                seen.add(transformation.key())
                automorphisms.append(transformation)
        return automorphisms


def _independent_subset_or_none(vectors, size):
    try:
        return _independent_subset(vectors, size)
    except ValueError:
        return None


def group_generators(transformations):
    """A subset of the maps that generates the same group (composition of their line maps).

    Relations I(a) = T I(a) imposed for the generators on a symmetric set of integrals imply
    those of every product of generators, so the generators are all a system needs.
    """
    if not transformations:
        return []
    size = transformations[0].family.n_lines
    identity = tuple((tuple(int(x == n) for x in range(size)), 0) for n in range(size))
    generators, group = [], {identity}
    for transformation in transformations:
        key = transformation.key()
        if key in group:
            continue
        generators.append(transformation)
        group = _closure(group, [g.key() for g in generators])
    return generators


def _closure(group, generator_keys):
    group = set(group)
    frontier = list(group)
    while frontier:
        element = frontier.pop()
        for generator in generator_keys:
            product = _compose(element, generator)
            if product not in group:
                group.add(product)
                frontier.append(product)
    return group


def _compose(first, second):
    """Line map of 'apply first, then rewrite each line by second'."""
    size = len(first)
    result = []
    for alpha, beta in first:
        new_alpha = [0] * size
        new_beta = beta
        for m, c in enumerate(alpha):
            if c:
                alpha2, beta2 = second[m]
                for k in range(size):
                    new_alpha[k] += c * alpha2[k]
                new_beta += c * beta2
        result.append((tuple(new_alpha), new_beta))
    return tuple(result)
