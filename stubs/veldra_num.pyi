"""
IBP solver using finite fields
"""
from __future__ import annotations
import collections.abc
import typing
__all__: list[str] = ['gauss_bwd_elim', 'gauss_fwd_elim', 'ibps_to_blocks', 'replace_sint', 'select_equations', 'solve_ibps']
def gauss_bwd_elim(arg0: collections.abc.Sequence[tuple[typing.SupportsInt | typing.SupportsIndex, collections.abc.Mapping[typing.SupportsInt | typing.SupportsIndex, typing.SupportsInt | typing.SupportsIndex]]], arg1: bool, /) -> list[tuple[int, dict[int, int]]]:
    """
    Gauss backward elimination
    """
def gauss_fwd_elim(arg0: collections.abc.Sequence[tuple[typing.SupportsInt | typing.SupportsIndex, collections.abc.Sequence[collections.abc.Mapping[typing.SupportsInt | typing.SupportsIndex, typing.SupportsInt | typing.SupportsIndex]]]], arg1: bool, /) -> list[tuple[int, dict[int, int]]]:
    """
    Gauss forward elimination
    """
def ibps_to_blocks(arg0: collections.abc.Sequence[collections.abc.Mapping[typing.SupportsInt | typing.SupportsIndex, typing.SupportsInt | typing.SupportsIndex]], /) -> list[tuple[int, list[dict[int, int]]]]:
    """
    Groups IBP equations
    """
def replace_sint(arg0: typing.SupportsInt | typing.SupportsIndex, arg1: collections.abc.Sequence[collections.abc.Mapping[typing.SupportsInt | typing.SupportsIndex, typing.SupportsInt | typing.SupportsIndex]], /) -> list[dict[int, int]]:
    """
    Replaces variables in the IBP system
    """
def select_equations(ibps: collections.abc.Sequence[collections.abc.Mapping[typing.SupportsInt | typing.SupportsIndex, typing.SupportsInt | typing.SupportsIndex]], targets: collections.abc.Sequence[typing.SupportsInt | typing.SupportsIndex] | None = None) -> list[int]:
    """
    Indices, ascending, of equations of ibps whose solution gives each target the row that solving all of them gives it. Without targets, a largest set of linearly independent equations
    """
def solve_ibps(arg0: collections.abc.Sequence[collections.abc.Mapping[typing.SupportsInt | typing.SupportsIndex, typing.SupportsInt | typing.SupportsIndex]], arg1: bool, /) -> list[tuple[int, dict[int, int]]]:
    """
    Solves IBP system
    """
