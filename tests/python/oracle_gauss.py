"""Textbook sparse Gaussian elimination modulo p = 1000003.

Computes the reduced row echelon form of a system of equations (dicts from id
to int) with the columns taken in ascending id order: every pivot row has
coefficient 1 at its pivot, its pivot is its smallest id, and no pivot column
occurs in any other pivot row.  It shares no code with the module or with the
literal rendering; arithmetic uses Python's own modulo and pow().
"""

P = 1000003


def _clean(eq):
    return {k: c % P for k, c in eq.items() if c % P != 0}


def _axpy(row, factor, other):
    """row - factor * other, in place, dropping cancelled entries."""
    for k, c in other.items():
        v = (row.get(k, 0) - factor * c) % P
        if v:
            row[k] = v
        else:
            row.pop(k, None)


def _scaled(row, factor):
    return {k: c * factor % P for k, c in row.items()}


def rref(system):
    """Return {pivot id: row} for the reduced row echelon form of system."""
    pivots = {}
    for eq in system:
        row = _clean(eq)
        while row:
            col = min(row)
            if col in pivots:
                _axpy(row, row[col], pivots[col])
            else:
                pivots[col] = _scaled(row, pow(row[col], P - 2, P))
                break
    # Back-reduce, largest pivot first: a row above is already free of every
    # other pivot column, so subtracting it brings in no new pivot columns.
    for col in sorted(pivots, reverse=True):
        row = pivots[col]
        for other in sorted(k for k in row if k in pivots and k != col):
            _axpy(row, row[other], pivots[other])
    return pivots


def scale_to_pivot(pivot, eq):
    """The equation scaled so that its pivot coefficient is 1."""
    return _scaled({k: c % P for k, c in eq.items()}, pow(eq[pivot] % P, P - 2, P))
