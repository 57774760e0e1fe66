"""Reading master integrals off a reduced system."""


def interior_seeds(system):
    """Seed ids away from the numerator edge of the seeds.

    The seeds with the highest numerator power usually need seeds one power higher to be
    reduced, so they are left out when masters are counted (unless no numerators were seeded).
    """
    top = system.numerators - 1 if system.numerators > 0 else 0
    return sorted(i for i, (_, numerator) in system.seeds.items() if numerator <= top)


def master_integrals(system, rows):
    """Ids of the masters: integrals the interior seeds reduce to that are no row's pivot.

    rows are solve_ibps output, (pivot, {id: coefficient}); an interior seed that is itself no
    pivot is a master too. Integrals at the edge of the system that nothing could eliminate
    are not counted unless an interior seed needs them.
    """
    by_pivot = dict(rows)
    masters = set()
    for seed in interior_seeds(system):
        row = by_pivot.get(seed)
        if row is None:
            masters.add(seed)
            continue
        masters.update(k for k in row if k != seed)
    return sorted(masters)


def unreduced_integrals(rows):
    """All ids that appear in the rows without being a pivot (masters and edge integrals)."""
    pivots = {pivot for pivot, _ in rows}
    return sorted({k for _, row in rows for k in row if k not in pivots})
