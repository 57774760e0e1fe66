"""
Symbolic IBP solver in several variables
"""
from __future__ import annotations
import collections.abc
import typing
__all__: list[str] = ['MultiPoly', 'coefficients_json', 'coefficients_text', 'compact_json', 'coprime_mod', 'factor_all', 'gauss_bwd_elim', 'gauss_fwd_elim', 'ibps_to_blocks', 'polys_text', 'read_rows', 'reduce_targets', 'replace_sint', 'restore_scale', 'select_equations', 'solve_ibps', 'solve_ibps_modular', 'solve_ibps_parallel', 'write_system']
class MultiPoly:
    @typing.overload
    def __add__(self, arg0: MultiPoly, /) -> MultiPoly:
        ...
    @typing.overload
    def __add__(self, arg0: int, /) -> MultiPoly:
        ...
    def __eq__(self, arg0: MultiPoly, /) -> bool:
        ...
    def __getstate__(self, /) -> tuple[tuple[str, ...], dict[tuple[int, ...], int]]:
        ...
    def __hash__(self) -> int:
        ...
    @typing.overload
    def __init__(self, variables: collections.abc.Sequence[str]) -> None:
        ...
    @typing.overload
    def __init__(self, variables: collections.abc.Sequence[str], value: int) -> None:
        ...
    @typing.overload
    def __init__(self, variables: collections.abc.Sequence[str], terms: collections.abc.Mapping[tuple[int, ...], int]) -> None:
        ...
    @typing.overload
    def __mul__(self, arg0: MultiPoly, /) -> MultiPoly:
        ...
    @typing.overload
    def __mul__(self, arg0: int, /) -> MultiPoly:
        ...
    def __ne__(self, arg0: MultiPoly, /) -> bool:
        ...
    def __neg__(self) -> MultiPoly:
        ...
    def __radd__(self, arg0: int, /) -> MultiPoly:
        ...
    def __reduce_ex__(self, arg0: typing.SupportsInt | typing.SupportsIndex, /) -> typing.Any:
        ...
    def __repr__(self) -> str:
        ...
    def __rmul__(self, arg0: int, /) -> MultiPoly:
        ...
    def __rsub__(self, arg0: int, /) -> MultiPoly:
        ...
    def __setstate__(self, arg0: tuple[tuple[str, ...], dict[tuple[int, ...], int]], /) -> None:
        ...
    def __str__(self) -> str:
        ...
    @typing.overload
    def __sub__(self, arg0: MultiPoly, /) -> MultiPoly:
        ...
    @typing.overload
    def __sub__(self, arg0: int, /) -> MultiPoly:
        ...
    def divexact(self, other: MultiPoly) -> MultiPoly:
        """
        The exact quotient by other, which must divide the polynomial. OverflowError when other has two or more terms and an exponent of either exceeds 2^20
        """
    def evaluate(self, values: collections.abc.Sequence[int]) -> int:
        """
        The value at the given values of the variables
        """
    def evaluate_mod(self, values: collections.abc.Sequence[int], modulus: int) -> int:
        """
        The value at the given values of the variables modulo modulus, in [0, modulus)
        """
    def gcd(self, other: MultiPoly) -> MultiPoly:
        """
        The gcd, with a positive leading coefficient. OverflowError when an exponent of either exceeds 2^20
        """
    def get_terms(self) -> dict[tuple[int, ...], int]:
        """
        Returns the terms as a dict from exponent tuples to coefficients, leading term first in the lexicographic order
        """
    def is_zero(self) -> bool:
        ...
    @property
    def variables(self) -> tuple[str, ...]:
        """
        The names of the variables, in order
        """
def _set_progress(progress: typing.Any) -> None:
    """
    Installs callable(phase, done, total), which solve_ibps, solve_ibps_parallel, gauss_fwd_elim, gauss_bwd_elim, select_equations, reduce_targets, coefficients_json and coefficients_text call a few times a second at most while they run, at the start and the end of each phase too (None removes it); Ctrl-C then stops those calls where they report
    """
def coefficients_json(coefficients: list) -> list[str]:
    """
    The JSON text '"numerator": ..., "denominator": ...' of each (numerator, denominator), a denominator a MultiPoly or (constant, [(factor, power)]), this one written [[exponents, constant], [terms, power], ...] with the factors of one term in the first
    """
def coefficients_text(coefficients: list, factored: bool = False, threads: typing.SupportsInt | typing.SupportsIndex = 1) -> list:
    """
    For each (numerator, denominator) as coefficients_json takes them: (negative, numerator's text, its negation's text, its number of terms, whether constant, the denominator's text, whether 1, whether constant); factored: numerators factored, on the given number of threads
    """
def compact_json(coefficients: list, threads: typing.SupportsInt | typing.SupportsIndex = 1) -> tuple[bool, list[str], list[str]]:
    """
    For each (numerator, (constant, [(factor, power)])), both as products '[constant,index,power,...],[constant,...]' of one table of polynomials, the numerator factored: (whether all are homogeneous in the variables after d, the table's polynomials as nested dense lists, [degree, lists] if homogeneous, the coefficients' texts); the numerators factored on the given number of threads
    """
def coprime_mod(pairs: list, primes: collections.abc.Sequence[typing.SupportsInt | typing.SupportsIndex], rounds: typing.SupportsInt | typing.SupportsIndex = 2) -> list[int]:
    """
    For each [numerator, denominator] of integer coefficient lists (lowest degree first, no trailing zeros, of degree 1 or more), 1 if a gcd of degree 0 modulo one of the primes shows them coprime, 0 if rounds primes show a common factor first, -1 if the primes run out; a prime dividing both leading coefficients is passed over
    """
def factor_all(polys: collections.abc.Sequence[MultiPoly]) -> list:
    """
    Each nonzero polynomial as (constant, [(factor, power)]): irreducible factors, primitive with positive leading coefficients, in a fixed order
    """
def gauss_bwd_elim(fwd_ibps: collections.abc.Sequence[tuple[typing.SupportsInt | typing.SupportsIndex, collections.abc.Mapping[typing.SupportsInt | typing.SupportsIndex, MultiPoly]]], verbose: bool = True) -> list[tuple[int, dict[int, MultiPoly]]]:
    """
    Back substitution of Gauss
    """
def gauss_fwd_elim(blocked_ibps: collections.abc.Sequence[tuple[typing.SupportsInt | typing.SupportsIndex, collections.abc.Sequence[collections.abc.Mapping[typing.SupportsInt | typing.SupportsIndex, MultiPoly]]]], verbose: bool = True) -> list[tuple[int, dict[int, MultiPoly]]]:
    """
    Forward elimination of Gauss
    """
def ibps_to_blocks(arg0: collections.abc.Sequence[collections.abc.Mapping[typing.SupportsInt | typing.SupportsIndex, MultiPoly]], /) -> list[tuple[int, list[dict[int, MultiPoly]]]]:
    """
    Groups IBP equations
    """
def polys_text(polys: collections.abc.Sequence[MultiPoly], negate: bool = False) -> list[str]:
    """
    Each polynomial as text, 3*d^2*s - t + 5
    """
def read_rows(path: str) -> list[tuple[int, dict[int, MultiPoly]]]:
    """
    The rows that veldra-exact wrote to path, as solve_ibps_modular returns them
    """
def reduce_targets(variables: collections.abc.Sequence[str], rows: list, combinations: list, factored: bool = False, threads: typing.SupportsInt | typing.SupportsIndex = 1, release: bool = False) -> list:
    """
    For each target's combination {id: (numerator, denominator)} its reduction through the rows [(pivot, {id: coefficient})], terms [(id, numerator, denominator)] by ascending id in lowest terms, the denominator's leading coefficient positive; factored: (id, numerator, denominator, (constant, [(factor, power)])) as factor_all gives it
    """
def replace_sint(arg0: typing.SupportsInt | typing.SupportsIndex, arg1: collections.abc.Sequence[collections.abc.Mapping[typing.SupportsInt | typing.SupportsIndex, MultiPoly]], /) -> list[dict[int, MultiPoly]]:
    """
    Replaces variables in the system
    """
def restore_scale(rows: list, variables: collections.abc.Sequence[str], scale: str, weights: collections.abc.Sequence[typing.SupportsInt | typing.SupportsIndex], dimensionless: collections.abc.Sequence[str], threads: typing.SupportsInt | typing.SupportsIndex = 1) -> None:
    """
    Gives the rows of solve_ibps on a system with the variable scale set to 1 the powers of it that the system's own rows hold, in place, for a system in which every variable but those of dimensionless carries one unit of dimension and each equation is homogeneous (the coefficient of an integral of weight w of dimension kappa + w for some kappa of the equation), with scale last in the order of variables. rows: [(pivot, {id: MultiPoly})] in the variables without scale; weights[id - 1] the weight of integral id (the sum of its indices). On the given number of threads, the same rows for any number
    """
def select_equations(ibps: collections.abc.Sequence[collections.abc.Mapping[typing.SupportsInt | typing.SupportsIndex, MultiPoly]], targets: collections.abc.Sequence[typing.SupportsInt | typing.SupportsIndex] | None = None, seed: typing.SupportsInt | typing.SupportsIndex | None = None) -> list[int]:
    """
    Indices, ascending, of equations of ibps whose solution gives each target the row that solving all of them gives it. The system is evaluated at a random point, one value per variable, modulo a random prime between 2^61 and 2^62, both drawn from seed when given, so that a seed repeats a selection. A selection is wrong only where a nonzero minor of the system vanishes there: one of total degree k with coefficients of b bits does so with probability at most k/2^61 + b/(3*10^18). Without targets, a largest set of linearly independent equations
    """
def solve_ibps(ibps: collections.abc.Sequence[collections.abc.Mapping[typing.SupportsInt | typing.SupportsIndex, MultiPoly]], verbose: bool = True) -> list[tuple[int, dict[int, MultiPoly]]]:
    """
    Performs the entire process of solving IBP equations
    """
def solve_ibps_modular(ibps: collections.abc.Sequence[collections.abc.Mapping[typing.SupportsInt | typing.SupportsIndex, MultiPoly]], verbose: bool = False, keep: collections.abc.Sequence[typing.SupportsInt | typing.SupportsIndex] | None = None) -> list[tuple[int, dict[int, MultiPoly]]]:
    """
    The rows of solve_ibps, up to the sign of each row, built from the system's images modulo primes below 2^63: each row with the gcd of its coefficients divided out and the leading coefficient of its pivot's coefficient positive. With keep, the pivots whose rows are wanted: the others come back as (pivot, {}), and each image solves only the rows that the wanted ones need. With verbose, writes a line per prime
    """
def solve_ibps_parallel(ibps: collections.abc.Sequence[collections.abc.Mapping[typing.SupportsInt | typing.SupportsIndex, MultiPoly]], threads: typing.SupportsInt | typing.SupportsIndex, keep: collections.abc.Sequence[typing.SupportsInt | typing.SupportsIndex] | None = None) -> list[tuple[int, dict[int, MultiPoly]]]:
    """
    The rows of solve_ibps(ibps, False), its back substitution on the given number of threads: the same rows, byte for byte, for any number. With keep, the pivots whose rows are wanted: the others come back as (pivot, {}), those that no wanted row needs (directly or through others) left unsolved, each other one emptied as soon as the rows that need it are solved
    """
def write_system(ibps: collections.abc.Sequence[collections.abc.Mapping[typing.SupportsInt | typing.SupportsIndex, MultiPoly]], path: str, keep: collections.abc.Sequence[typing.SupportsInt | typing.SupportsIndex] | None = None) -> None:
    """
    Writes the system to path in the binary format that the program veldra-exact reads (versioned; zero coefficients left out), with keep, when given, the pivots whose rows veldra-exact is to solve and write (the others it writes empty)
    """
