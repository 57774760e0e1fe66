"""Exact linear algebra over the rationals, small and dense: all the generator needs."""

from fractions import Fraction


def row_reduce(rows):
    """Reduced row echelon form of a list of equal-length rows (copied as Fractions).

    Returns (reduced_rows, pivot_columns); zero rows are dropped.
    """
    matrix = [[Fraction(x) for x in row] for row in rows]
    pivots = []
    rank = 0
    n_cols = len(matrix[0]) if matrix else 0
    for col in range(n_cols):
        pivot_row = next((r for r in range(rank, len(matrix)) if matrix[r][col] != 0), None)
        if pivot_row is None:
            continue
        matrix[rank], matrix[pivot_row] = matrix[pivot_row], matrix[rank]
        inverse = 1 / matrix[rank][col]
        matrix[rank] = [x * inverse for x in matrix[rank]]
        for r in range(len(matrix)):
            factor = matrix[r][col]
            if r != rank and factor != 0:
                matrix[r] = [x - factor * y for x, y in zip(matrix[r], matrix[rank])]
        pivots.append(col)
        rank += 1
    return matrix[:rank], pivots


def inverse(square):
    """Inverse of a square matrix; raises ValueError if it is singular."""
    n = len(square)
    augmented = [list(row) + [int(i == j) for j in range(n)] for i, row in enumerate(square)]
    reduced, pivots = row_reduce(augmented)
    if pivots[:n] != list(range(n)) or len(pivots) > n:
        raise ValueError("matrix is singular")
    return [row[n:] for row in reduced]


def rank(rows):
    return len(row_reduce(rows)[1]) if rows else 0


def is_solvable(coefficients, right_hand_side):
    """True if coefficients . x = right_hand_side has a solution x."""
    augmented = [list(row) + [rhs] for row, rhs in zip(coefficients, right_hand_side)]
    _, pivots = row_reduce(augmented)
    return len(coefficients[0]) not in pivots


def mat_mul(left, right):
    return [[sum(a * b for a, b in zip(row, col)) for col in zip(*right)] for row in left]
