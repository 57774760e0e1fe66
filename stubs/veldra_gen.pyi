"""
The IBP system of an integral family, generated in C++ (used by veldra_ibp.laporta)
"""
from __future__ import annotations
import collections.abc
import typing
__all__: list[str] = ['OutOfRange', 'System', 'generate']
class OutOfRange(ArithmeticError):
    pass
class System:
    """
    A generated system: integrals, distinct coefficients and equations
    """
    def coefficient_terms(self) -> list:
        """
        The distinct coefficients as {(power of d, *powers of the invariants): c}.
        """
    def coefficients(self) -> list:
        """
        The distinct coefficients as tuples over the powers of d of ints or, where the invariants enter, tuples of terms ((exponents, ...), c), leading first.
        """
    def counts(self) -> dict:
        """
        Equations by kind, and the number of seeds.
        """
    def equations_with(self, values: collections.abc.Sequence[typing.Any]) -> list:
        """
        The equations as dicts {id: values[k]} for the distinct coefficient k; None leaves an entry out, and an equation left empty.
        """
    def integrals(self) -> list:
        """
        The indices of every integral, in the order of their ids (from 1).
        """
    def modp_equations(self, point: collections.abc.Sequence[typing.SupportsInt | typing.SupportsIndex], prime: typing.SupportsInt | typing.SupportsIndex) -> list:
        """
        The equations at point = (d, *invariants), residues, modulo prime, as veldra_num takes them.
        """
    def seeds(self) -> dict:
        """
        {id: (extra dots, numerator power)} of the seeds that occur in an equation.
        """
    def values_mod(self, point: collections.abc.Sequence[typing.SupportsInt | typing.SupportsIndex], prime: typing.SupportsInt | typing.SupportsIndex) -> list[int]:
        """
        The distinct coefficients at point = (d, *invariants), residues, modulo prime.
        """
    @property
    def n_coefficients(self) -> int:
        ...
    @property
    def n_entries(self) -> int:
        ...
    @property
    def n_equations(self) -> int:
        ...
    @property
    def n_integrals(self) -> int:
        ...
def _set_progress(progress: typing.Any) -> None:
    """
    Installs callable(phase, done, total), which generate, equations_with and modp_equations call a few times a second at most while they run, at the start and the end of each phase too (None removes it); Ctrl-C then stops those calls where they report
    """
def generate(n_lines: typing.SupportsInt | typing.SupportsIndex, n_invariants: typing.SupportsInt | typing.SupportsIndex, templates: collections.abc.Sequence[collections.abc.Sequence[tuple[collections.abc.Sequence[typing.SupportsInt | typing.SupportsIndex], typing.SupportsInt | typing.SupportsIndex, collections.abc.Sequence[tuple[typing.SupportsInt | typing.SupportsIndex, collections.abc.Sequence[tuple[collections.abc.Sequence[typing.SupportsInt | typing.SupportsIndex], typing.SupportsInt | typing.SupportsIndex]]]]]]], zero: collections.abc.Sequence[bool], representative: collections.abc.Sequence[typing.SupportsInt | typing.SupportsIndex], seeded_sectors: collections.abc.Sequence[typing.SupportsInt | typing.SupportsIndex], transformations: collections.abc.Sequence[collections.abc.Sequence[tuple[typing.SupportsInt | typing.SupportsIndex, collections.abc.Sequence[tuple[typing.SupportsInt | typing.SupportsIndex, typing.SupportsInt | typing.SupportsIndex, typing.SupportsInt | typing.SupportsIndex]], collections.abc.Sequence[tuple[collections.abc.Sequence[typing.SupportsInt | typing.SupportsIndex], typing.SupportsInt | typing.SupportsIndex, typing.SupportsInt | typing.SupportsIndex]]]]], generators: collections.abc.Sequence[collections.abc.Sequence[typing.SupportsInt | typing.SupportsIndex]], sector_map: collections.abc.Sequence[typing.SupportsInt | typing.SupportsIndex], dots: typing.SupportsInt | typing.SupportsIndex, numerators: typing.SupportsInt | typing.SupportsIndex, preferred: collections.abc.Sequence[collections.abc.Sequence[typing.SupportsInt | typing.SupportsIndex]]) -> System:
    """
    The Laporta system of a family, from the data veldra_ibp.laporta derives once per family.
    """
