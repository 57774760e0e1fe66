"""
Symbolic IBP solver
"""
from __future__ import annotations
import collections.abc
import typing
__all__: list[str] = ['FlintPoly', 'gauss_bwd_elim', 'gauss_fwd_elim', 'ibps_to_blocks', 'replace_sint', 'select_equations', 'solve_ibps']
class FlintPoly:
    @typing.overload
    def __init__(self) -> None:
        ...
    @typing.overload
    def __init__(self, arg0: typing.SupportsInt | typing.SupportsIndex, /) -> None:
        ...
    @typing.overload
    def __init__(self, arg0: collections.abc.Sequence[typing.SupportsInt | typing.SupportsIndex], /) -> None:
        ...
    def __reduce_ex__(self, arg0: typing.SupportsInt | typing.SupportsIndex, /) -> typing.Any:
        ...
    def __repr__(self) -> str:
        ...
    def __str__(self) -> str:
        ...
    def get_coeffs(self) -> list[int]:
        """
        Returns the coefficients of the polynomial as a list, where the index is the exponent
        """
def _set_progress(progress: typing.Any) -> None:
    """
    Installs callable(phase, done, total), which solve_ibps, gauss_fwd_elim, gauss_bwd_elim and select_equations call a few times a second at most while they run, at the start and the end of each phase too (None removes it); Ctrl-C then stops those calls where they report
    """
def gauss_bwd_elim(fwd_ibps: collections.abc.Sequence[tuple[typing.SupportsInt | typing.SupportsIndex, collections.abc.Mapping[typing.SupportsInt | typing.SupportsIndex, FlintPoly]]], verbose: bool = True) -> list[tuple[int, dict[int, FlintPoly]]]:
    """
    Back substitution of Gauss
    """
def gauss_fwd_elim(blocked_ibps: collections.abc.Sequence[tuple[typing.SupportsInt | typing.SupportsIndex, collections.abc.Sequence[collections.abc.Mapping[typing.SupportsInt | typing.SupportsIndex, FlintPoly]]]], verbose: bool = True) -> list[tuple[int, dict[int, FlintPoly]]]:
    """
    Forward elimination of Gauss
    """
def ibps_to_blocks(arg0: collections.abc.Sequence[collections.abc.Mapping[typing.SupportsInt | typing.SupportsIndex, FlintPoly]], /) -> list[tuple[int, list[dict[int, FlintPoly]]]]:
    """
    Groups IBP equations
    """
def replace_sint(arg0: typing.SupportsInt | typing.SupportsIndex, arg1: collections.abc.Sequence[collections.abc.Mapping[typing.SupportsInt | typing.SupportsIndex, FlintPoly]], /) -> list[dict[int, FlintPoly]]:
    """
    Replaces variables in the system
    """
def select_equations(ibps: collections.abc.Sequence[collections.abc.Mapping[typing.SupportsInt | typing.SupportsIndex, FlintPoly]], targets: collections.abc.Sequence[typing.SupportsInt | typing.SupportsIndex] | None = None, seed: typing.SupportsInt | typing.SupportsIndex | None = None) -> list[int]:
    """
    Indices, ascending, of equations of ibps whose solution gives each target the row that solving all of them gives it. The system is evaluated at a random x modulo a random prime between 2^61 and 2^62, both drawn from seed when given, so that a seed repeats a selection. A selection is wrong only where a nonzero minor of the system vanishes there: one of degree k with coefficients of b bits does so with probability at most k/2^61 + b/(3*10^18). Without targets, a largest set of linearly independent equations
    """
def solve_ibps(ibps: collections.abc.Sequence[collections.abc.Mapping[typing.SupportsInt | typing.SupportsIndex, FlintPoly]], verbose: bool = True) -> list[tuple[int, dict[int, FlintPoly]]]:
    """
    Performs the entire process of solving IBP equations
    """
