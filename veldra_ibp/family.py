"""A Feynman-integral family and the IBP identities of its integrand.

A family has loop momenta k_1..k_L, independent external momenta p_1..p_E with fixed scalar
products (rational numbers, or linear combinations of named invariants, see invariants.py), and
N "lines" D_1..D_N: propagators (q^2 - m^2, may carry any power) followed by
irreducible numerators (powers <= 0 only). Together the lines must span every scalar product that
involves a loop momentum, so that each such product is a unique linear combination of lines plus
a constant. An integral is I(a_1..a_N) = int d^dk_1..d^dk_L / (D_1^a_1 ... D_N^a_N).
Cut lines (reverse unitarity) stand for delta functions: an integral with index at most 0 on one
of them vanishes, so only sectors holding every cut line are nonzero.
"""

import re
from fractions import Fraction
from itertools import product as cartesian
from math import lcm

from . import linalg
from .invariants import MAX_DIGITS, as_integer, number_or_polynomial

_TERM = re.compile(r"\s*([+-]?)\s*(\d+(?:/\d+)?)?\s*\*?\s*([A-Za-z_]\w*)\s*", re.ASCII)


class LinesError(ValueError):
    """The lines do not form a basis of the scalar products with loop momenta; `reason` says
    why without the family's name."""

    def __init__(self, family_name, reason):
        super().__init__(f"{family_name}: {reason}")
        self.reason = reason


def parse_momentum(text, names):
    """Coefficient vector of a momentum written like 'k1 - k2 + p1' over the ordered names."""
    coefficients = [Fraction(0)] * len(names)
    position = 0
    text = text.strip()
    while position < len(text):
        match = _TERM.match(text, position)
        if not match or match.end() == position:
            raise ValueError(f"cannot read momentum {text!r} at {text[position:]!r}")
        sign, factor, name = match.groups()
        if name not in names:
            raise ValueError(f"unknown momentum {name!r} in {text!r}")
        if factor and len(factor) > MAX_DIGITS:
            raise ValueError(f"a number of more than {MAX_DIGITS} digits in momentum "
                             f"{text[:40]!r}...")
        try:
            value = Fraction(factor) if factor else Fraction(1)
        except ZeroDivisionError:
            raise ValueError(f"momentum {text!r} divides by zero at {factor!r}") from None
        coefficients[names.index(name)] += -value if sign == "-" else value
        position = match.end()
    return tuple(coefficients)


class Family:
    """Momenta, kinematics and lines of an integral family, with scalar products solved for.

    loops, externals: names; kinematics: {"p1.p2": value} for every pair of externals (p.q and
    q.p are the same key); propagators: momentum strings or (momentum, mass squared) pairs;
    numerators: momentum strings of the irreducible numerators (massless squares);
    legs: momenta of all external legs, incoming, used to find the permutations of legs that
    leave the kinematics unchanged (default: the externals and minus their sum; none for
    vacuum integrals); invariants: names of the symbols that kinematic values and masses hold
    (those are then numbers or invariants.Polynomial in them); cut: positions (from 0) of the
    propagators that are cut.
    """

    def __init__(self, name, loops, externals, kinematics, propagators, numerators=(), legs=None,
                 description="", invariants=(), cut=()):
        self.name = name
        self.description = description
        self.invariants = tuple(invariants)
        self.loops = list(loops)
        self.externals = list(externals)
        self.momentum_names = self.loops + self.externals
        self.n_loops = len(self.loops)
        self.external_products = self._read_kinematics(kinematics)

        lines = [line if isinstance(line, tuple) else (line, 0) for line in propagators]
        lines += [(line, 0) for line in numerators]
        self.line_texts = [text for text, _ in lines]
        self.line_momenta = [parse_momentum(text, self.momentum_names) for text, _ in lines]
        self.line_masses = [number_or_polynomial(mass) for _, mass in lines]
        self.n_lines = len(lines)
        self.n_propagators = len(propagators)
        self.top_mask = (1 << self.n_propagators) - 1
        self.cut = tuple(sorted(cut))
        self.cut_mask = sum(1 << n for n in self.cut)

        if legs is None:
            legs = _default_legs(self.externals)
        self.legs = [self._external_part(parse_momentum(leg, self.momentum_names))
                     for leg in legs]

        self._solve_scalar_products()
        self.ibp_templates = self._build_ibp_templates()
        self._zero_sectors = {}  # mask -> is_zero_sector(mask), found once per family

    # ---- kinematics ----------------------------------------------------------------------
    def _read_kinematics(self, kinematics):
        products = {}
        for key, value in kinematics.items():
            left, right = (part.strip() for part in key.split("."))
            i, j = self.externals.index(left), self.externals.index(right)
            products[(i, j)] = products[(j, i)] = number_or_polynomial(value)
        for i in range(len(self.externals)):
            for j in range(len(self.externals)):
                if (i, j) not in products:
                    raise ValueError(f"kinematics lacks {self.externals[i]}.{self.externals[j]}")
        return products

    def _external_part(self, vector):
        return tuple(vector[self.n_loops:])

    def external_dot(self, u, v):
        """Number u.v for two vectors over the externals only."""
        return sum((u[i] * v[j] * self.external_products[(i, j)]
                    for i in range(len(u)) if u[i] for j in range(len(v)) if v[j]), Fraction(0))

    # ---- scalar products -----------------------------------------------------------------
    def _solve_scalar_products(self):
        """Writes each loop-momentum scalar product as sum_n alpha_n D_n + beta."""
        n_names = len(self.momentum_names)
        self.sp_pairs = [(i, j) for i in range(self.n_loops) for j in range(i, n_names)]
        self.sp_index = {pair: n for n, pair in enumerate(self.sp_pairs)}
        if len(self.sp_pairs) != self.n_lines:
            raise LinesError(self.name, f"{self.n_lines} lines for {len(self.sp_pairs)} scalar "
                                        "products with loop momenta; the lines must form a basis")
        rows, constants = [], []
        for momentum, mass in zip(self.line_momenta, self.line_masses):
            coefficients, constant = self.expand_product(momentum, momentum)
            rows.append([coefficients.get(n, 0) for n in range(self.n_lines)])
            constants.append(constant - mass)
        try:
            inverse = linalg.inverse(rows)
        except ValueError:
            raise LinesError(self.name, "the lines are linearly dependent, so they do not "
                                        "determine the scalar products with loop momenta")
        # sp = sum_n inverse[sp][n] (D_n - c_n)
        self.sp_in_lines = [
            (list(inverse[sp]), -sum(inverse[sp][n] * constants[n] for n in range(self.n_lines)))
            for sp in range(self.n_lines)
        ]

    def expand_product(self, u, v):
        """u.v for momentum vectors as ({scalar-product index: coefficient}, constant)."""
        coefficients, constant = {}, Fraction(0)
        n_names = len(self.momentum_names)
        for i in range(n_names):
            if not u[i]:
                continue
            for j in range(n_names):
                if not v[j]:
                    continue
                factor = u[i] * v[j]
                low, high = min(i, j), max(i, j)
                if low >= self.n_loops:
                    constant += factor * self.external_products[(low - self.n_loops,
                                                                 high - self.n_loops)]
                else:
                    sp = self.sp_index[(low, high)]
                    coefficients[sp] = coefficients.get(sp, 0) + factor
        return coefficients, constant

    def dot_in_lines(self, u, v):
        """u.v as (alpha, beta) with u.v = sum_n alpha[n] D_n + beta."""
        coefficients, beta = self.expand_product(u, v)
        alpha = [Fraction(0)] * self.n_lines
        for sp, factor in coefficients.items():
            if not factor:
                continue
            row, constant = self.sp_in_lines[sp]
            for n in range(self.n_lines):
                alpha[n] += factor * row[n]
            beta += factor * constant
        return alpha, beta

    # ---- IBP identities ------------------------------------------------------------------
    def _build_ibp_templates(self):
        """The identities int d/dk_i . q_j (1/prod D^a) = 0 as shift templates.

        Each template is a list of (shift, d_coefficient, ((m, coefficient), ...)) meaning the
        term (d_coefficient * d + sum_m coefficient * a_m) * I(a + shift); all numbers are
        integers, the coefficients of a_m integer polynomials in the invariants where those
        enter (the whole identity is scaled by the common denominator).
        """
        templates = []
        n_names = len(self.momentum_names)
        for i in range(self.n_loops):
            for j in range(n_names):
                q_j = tuple(Fraction(int(x == j)) for x in range(n_names))
                templates.append(self._ibp_template(i, q_j, has_divergence=(i == j)))
        return templates

    def _ibp_template(self, i, q_j, has_divergence):
        terms = {}  # shift -> [d coefficient, {m: coefficient}]

        def add(shift, d_part, m, a_part):
            entry = terms.setdefault(shift, [Fraction(0), {}])
            entry[0] += d_part
            if a_part:
                entry[1][m] = entry[1].get(m, 0) + a_part

        zero = (0,) * self.n_lines
        if has_divergence:
            add(zero, Fraction(1), None, 0)
        # q_j . d/dk_i D_m^(-a_m) = -a_m * 2 c_mi (q_j . Q_m) D_m^(-a_m-1)
        for m in range(self.n_lines):
            c_mi = self.line_momenta[m][i]
            if not c_mi:
                continue
            alpha, beta = self.dot_in_lines(q_j, self.line_momenta[m])
            for n in range(self.n_lines):
                if alpha[n]:
                    shift = tuple(int(x == m) - int(x == n) for x in range(self.n_lines))
                    add(shift, 0, m, -2 * c_mi * alpha[n])
            if beta:
                shift = tuple(int(x == m) for x in range(self.n_lines))
                add(shift, 0, m, -2 * c_mi * beta)

        cleaned = [(shift, d_part, {m: c for m, c in a_parts.items() if c})
                   for shift, (d_part, a_parts) in terms.items()]
        cleaned = [(shift, d_part, a_parts) for shift, d_part, a_parts in cleaned
                   if d_part or a_parts]
        scale = lcm(*(x.denominator for _, d_part, a_parts in cleaned
                      for x in [d_part, *a_parts.values()]))
        return [(shift, int(d_part * scale),
                 tuple((m, as_integer(c * scale)) for m, c in a_parts.items()))
                for shift, d_part, a_parts in cleaned]

    # ---- sectors -------------------------------------------------------------------------
    def sector_of(self, indices):
        return sum(1 << n for n, a in enumerate(indices) if a > 0)

    def sector_lines(self, mask):
        return [n for n in range(self.n_lines) if mask >> n & 1]

    def is_zero_sector(self, mask):
        """True if every integral with exactly these lines as denominators is scaleless.

        Criterion of Lee and Pomeransky: the sector vanishes iff some vector k has k.e = 1 for
        the exponent e of every monomial of U + F (Feynman parameters of the sector's lines).
        A sector without every cut line is zero too.
        """
        zero = self._zero_sectors.get(mask)
        if zero is None:
            zero = self._zero_sectors[mask] = bool(self.cut_mask & ~mask) or \
                self._is_zero_sector(mask)
        return zero

    def nonzero_sectors(self):
        """The masks of the sectors that are not scaleless, ascending."""
        return [mask for mask in range(self.top_mask + 1) if not self.is_zero_sector(mask)]

    def has_nonzero_sector(self):
        """False if every integral of the family is scaleless; the top sector first, which
        settles it for any family with a scale."""
        return any(not self.is_zero_sector(mask) for mask in range(self.top_mask, 0, -1))

    def _is_zero_sector(self, mask):
        lines = self.sector_lines(mask)
        u_poly, f_poly = self.symanzik_polynomials(lines)
        if not u_poly:
            return True
        exponents = list(u_poly) + list(f_poly)
        return linalg.is_solvable([list(e) for e in exponents], [1] * len(exponents))

    def symanzik_polynomials(self, lines):
        """U and F of the lines (polynomials as {exponent tuple over lines: coefficient}).

        With sum_i x_i D_i = k^T M k + 2 v.k + J: U = det M, F = v^T adj(M) v - U J.
        """
        n_vars = len(lines)

        def variable(position):
            return {tuple(int(x == position) for x in range(n_vars)): Fraction(1)}

        L = self.n_loops
        matrix = [[{} for _ in range(L)] for _ in range(L)]
        for position, n in enumerate(lines):
            c = self.line_momenta[n][:L]
            for a in range(L):
                for b in range(L):
                    if c[a] and c[b]:
                        matrix[a][b] = poly_add(matrix[a][b],
                                                poly_scale(variable(position), c[a] * c[b]))
        u_poly = poly_det(matrix)

        external = [self._external_part(self.line_momenta[n]) for n in lines]
        # v_a . v_b = sum_{i,j} x_i x_j c_ia c_jb (P_i . P_j)
        f_poly = {}
        adjugate = poly_adjugate(matrix, n_vars)
        for a in range(L):
            for b in range(L):
                if not adjugate[a][b]:
                    continue
                vv = {}
                for pi, ni in enumerate(lines):
                    for pj, nj in enumerate(lines):
                        weight = (self.line_momenta[ni][a] * self.line_momenta[nj][b]
                                  * self.external_dot(external[pi], external[pj]))
                        if weight:
                            vv = poly_add(vv, poly_scale(poly_mul(variable(pi), variable(pj)),
                                                         weight))
                f_poly = poly_add(f_poly, poly_mul(adjugate[a][b], vv))
        j_poly = {}
        for position, n in enumerate(lines):
            weight = self.external_dot(external[position], external[position]) - self.line_masses[n]
            if weight:
                j_poly = poly_add(j_poly, poly_scale(variable(position), weight))
        f_poly = poly_add(f_poly, poly_scale(poly_mul(u_poly, j_poly), -1))
        return u_poly, f_poly

    def format_integral(self, indices):
        return "I(" + ",".join(str(a) for a in indices) + ")"


def _default_legs(externals):
    """The externals incoming and minus their sum; a vacuum family has no legs."""
    if not externals:
        return []
    return list(externals) + ["-" + "-".join(externals)]


# ---- sparse multivariate polynomials over Fraction, {exponent tuple: coefficient} --------------
def poly_add(left, right):
    result = dict(left)
    for exponent, value in right.items():
        total = result.get(exponent, 0) + value
        if total:
            result[exponent] = total
        else:
            result.pop(exponent, None)
    return result


def poly_scale(poly, factor):
    return {e: v * factor for e, v in poly.items()} if factor else {}


def poly_mul(left, right):
    result = {}
    for (e1, v1), (e2, v2) in cartesian(left.items(), right.items()):
        exponent = tuple(x + y for x, y in zip(e1, e2))
        total = result.get(exponent, 0) + v1 * v2
        if total:
            result[exponent] = total
        else:
            result.pop(exponent, None)
    return result


def poly_det(matrix):
    """Determinant of a small matrix of polynomials by expansion along the first row."""
    size = len(matrix)
    if size == 1:
        return dict(matrix[0][0])
    result = {}
    for col in range(size):
        if not matrix[0][col]:
            continue
        minor = [row[:col] + row[col + 1:] for row in matrix[1:]]
        term = poly_mul(matrix[0][col], poly_det(minor))
        result = poly_add(result, term if col % 2 == 0 else poly_scale(term, -1))
    return result


def poly_adjugate(matrix, n_vars):
    """Adjugate of a small matrix of polynomials in n_vars variables."""
    size = len(matrix)
    if size == 1:
        return [[{(0,) * n_vars: Fraction(1)}]]
    adjugate = [[{} for _ in range(size)] for _ in range(size)]
    for row in range(size):
        for col in range(size):
            minor = [r[:col] + r[col + 1:] for i, r in enumerate(matrix) if i != row]
            cofactor = poly_det(minor)
            adjugate[col][row] = cofactor if (row + col) % 2 == 0 else poly_scale(cofactor, -1)
    return adjugate
