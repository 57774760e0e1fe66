"""Plain-Python sparse Gaussian elimination modulo a prime, with the pivot rule of veldra:
in every equation the smallest integral id is eliminated first.

Returns what veldra_num.solve_ibps returns: (pivot, row) pairs in descending pivot order, each
row holding its pivot with coefficient 1 and otherwise only ids that are no row's pivot.
"""

import heapq

from .laporta import PRIME


def solve_ibps(system, verbose=False, prime=PRIME):
    rows = {}  # pivot -> {id: coefficient}, pivot coefficient 1, all other ids larger
    for number, equation in enumerate(system):
        row = {k: v % prime for k, v in equation.items() if v % prime}
        row = _reduce(row, rows, prime)
        if not row:
            continue
        pivot = min(row)
        inverse = pow(row[pivot], -1, prime)
        rows[pivot] = {k: v * inverse % prime for k, v in row.items()}
        if verbose and (number + 1) % 10000 == 0:
            print(f"reference elimination: {number + 1} equations, {len(rows)} rows", flush=True)
    solved = {}
    for pivot in sorted(rows, reverse=True):
        row = rows[pivot]
        for other in sorted(k for k in row if k != pivot and k in solved):
            factor = row.pop(other, 0)
            if factor:
                for k, v in solved[other].items():
                    if k != other:
                        total = (row.get(k, 0) - factor * v) % prime
                        if total:
                            row[k] = total
                        else:
                            row.pop(k, None)
        solved[pivot] = row
    return [(pivot, solved[pivot]) for pivot in sorted(solved, reverse=True)]


def _reduce(row, rows, prime):
    """Subtracts known rows from row until none of its ids is a pivot."""
    heap = [k for k in row if k in rows]
    heapq.heapify(heap)
    while heap:
        pivot = heapq.heappop(heap)
        factor = row.get(pivot)
        if not factor:
            continue
        for k, v in rows[pivot].items():
            total = (row.get(k, 0) - factor * v) % prime
            if total:
                if k not in row and k in rows:
                    heapq.heappush(heap, k)
                row[k] = total
            else:
                row.pop(k, None)
    return row
