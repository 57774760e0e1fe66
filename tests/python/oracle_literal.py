"""A literal, slow Python rendering of veldra_num.

Every function here follows the documented algorithm step by step, on plain
dicts and lists, so that the compiled module can be checked against it result
for result, failure for failure and progress byte for progress byte.  Nothing
here tries to be fast or clever: when the native core is optimised, this file
is what says the results did not move.

Public functions mirror the module: ibps_to_blocks, replace_sint,
gauss_fwd_elim, gauss_bwd_elim, solve_ibps.  They take the same plain Python
values (lists, tuples, dicts of ints), apply the module's input conversion
(32-bit range check, reduction into the field, dropping of entries that reduce
to zero) and return values shaped like the module's (lists, tuples, dicts with
ascending keys).  Progress text is appended to the list passed as ``out``.

Equations are dicts; wherever the order of the entries matters, the code walks
``sorted(eq)``, the ascending id order of the native ordered map.
"""

P = 1000003

INT32_MIN = -(2 ** 31)
INT32_MAX = 2 ** 31 - 1


# ---------------------------------------------------------------------------
# Field arithmetic on values 0..P-1, with the native formulas.

def rem(x, p=P):
    """Remainder of truncating division: has the sign of x (-7 rem p == -7)."""
    r = abs(x) % p
    return -r if x < 0 else r


def from_int(a):
    """((a rem p) + p) rem p."""
    return rem(rem(a) + P)


def is_zero(a):
    return a == 0


def mul(a, b):
    """((a*b) rem p + p) rem p on the 64-bit product."""
    return rem(rem(a * b) + P)


def sub(a, b):
    """(a - b + p) rem p."""
    return rem(a - b + P)


def neg(a):
    """(p - a) rem p."""
    return rem(P - a)


def inverse(a):
    """a ** 1000001 mod p by a right-to-left square-and-multiply over 20 bits."""
    result = 1
    base = a
    e = 1000001
    for _ in range(20):
        if e & 1:
            result = rem(result * base)
        base = rem(base * base)
        e >>= 1
    return result


def normalize_row(row):
    """Multiply every coefficient, in place, by the inverse of the coefficient
    of the smallest id."""
    keys = sorted(row)
    f = row[keys[0]]
    u = inverse(f)
    for x in keys:
        row[x] = mul(row[x], u)


# ---------------------------------------------------------------------------
# The core, over field values.

def core_ibps_to_blocks(system):
    groups = {}  # key -> list of equations; walked by descending key below
    for eq in system:
        if len(eq) == 0:
            continue
        k = sorted(eq)[0]
        if k not in groups:
            groups[k] = []
        groups[k].append(dict(eq))
    output = []
    for k in sorted(groups, reverse=True):
        output.append((k, groups[k]))
    return output


def core_replace_sint(v, system):
    result = []
    if len(system) < 2:
        return result
    pivot = dict(system[0])
    for eq in system[1:]:
        row = dict(eq)
        if v not in row:
            result.append(row)
            continue
        c_i = row[v]
        del row[v]
        if v not in pivot:
            raise IndexError("map::at")
        c_0 = pivot[v]
        for x in sorted(pivot):
            if x == v:
                continue
            a = pivot[x]
            if x in row:
                r = row[x]
                new = sub(mul(c_0, r), mul(c_i, a))
                row[x] = new
                if is_zero(new):
                    del row[x]
            else:
                row[x] = neg(mul(c_i, a))
        for x in sorted(row):
            if x not in pivot:
                row[x] = mul(row[x], c_0)
        if len(row) == 0:
            continue
        normalize_row(row)
        result.append(row)
    return result


def core_gauss_fwd_elim(blocks, verbose, out):
    total = len(blocks)
    current = [(k, [dict(eq) for eq in eqs]) for k, eqs in blocks]
    while True:
        pool = []
        count = 0
        done = True
        for key, eqs in current:
            if len(eqs) == 0:
                pass
            elif len(eqs) == 1:
                pool.append(dict(eqs[0]))
            else:
                count += 1
                pool.append(dict(eqs[0]))
                for eq in core_replace_sint(key, eqs):
                    pool.append(eq)
                done = False
        if verbose:
            out.append("\rBlocks left: %d / %d    " % (count, total))
        current = core_ibps_to_blocks(pool)
        if done:
            break
    result = []
    for key, eqs in current:
        result.append((key, dict(eqs[0])))
    if verbose:
        out.append("\n")
    return result


def core_gauss_bwd_elim(rows, verbose, out):
    output = [(pid, dict(eq)) for pid, eq in rows]
    n = len(output)
    if n == 0:
        return output
    for k in range(n):
        current = dict(output[k][1])
        for i in range(k):
            system = [dict(output[i][1]), dict(current)]
            returned = core_replace_sint(output[i][0], system)
            if len(returned) >= 1:
                current = returned[0]
        output[k] = (output[k][0], current)
        if verbose:
            out.append("\rRows solved: %d / %d    " % (k + 1, n))
    return output


def core_solve_ibps(system, verbose, out):
    blocks = core_ibps_to_blocks(system)
    b = len(blocks)
    if verbose:
        out.append("Performing forward elimination on %d blocks...\n" % b)
    rows = core_gauss_fwd_elim([(k, [dict(e) for e in eqs]) for k, eqs in blocks], verbose, out)
    r = len(rows)
    if verbose:
        out.append("\nPerforming back substitution on %d rows...\n" % r)
    return core_gauss_bwd_elim([(pid, dict(eq)) for pid, eq in rows], verbose, out)


# ---------------------------------------------------------------------------
# The module's boundary: conversion in and out.

def check_int(x):
    if isinstance(x, float) or not isinstance(x, int):
        raise TypeError("not an int: %r" % (x,))
    if not INT32_MIN <= x <= INT32_MAX:
        raise TypeError("out of 32-bit range: %r" % (x,))
    return int(x)


def convert_equation(mapping):
    """Range-check ids and coefficients, then reduce; entries that reduce to 0
    are no terms and are dropped."""
    checked = [(check_int(k), check_int(c)) for k, c in mapping.items()]
    eq = {}
    for k, c in checked:
        if k in eq:
            continue  # the first of two equal keys wins
        eq[k] = from_int(c)
    for k in list(eq):
        if is_zero(eq[k]):
            del eq[k]
    return eq


def convert_system(system):
    return [convert_equation(m) for m in system]


def convert_pair(pair):
    if len(pair) != 2:
        raise TypeError("not a pair: %r" % (pair,))
    return pair[0], pair[1]


def convert_blocks(blocks):
    out = []
    for b in blocks:
        key, eqs = convert_pair(b)
        out.append((check_int(key), convert_system(eqs)))
    return out


def convert_rows(rows):
    out = []
    for r in rows:
        pid, eq = convert_pair(r)
        out.append((check_int(pid), convert_equation(eq)))
    return out


def back_equation(eq):
    return {k: eq[k] for k in sorted(eq)}


def back_system(system):
    return [back_equation(eq) for eq in system]


def back_blocks(blocks):
    return [(k, back_system(eqs)) for k, eqs in blocks]


def back_rows(rows):
    return [(pid, back_equation(eq)) for pid, eq in rows]


def ibps_to_blocks(system, out=None):
    return back_blocks(core_ibps_to_blocks(convert_system(system)))


def replace_sint(v, system, out=None):
    v = check_int(v)
    return back_system(core_replace_sint(v, convert_system(system)))


def gauss_fwd_elim(blocks, verbose, out=None):
    blocks = convert_blocks(blocks)
    return back_rows(core_gauss_fwd_elim(blocks, bool(verbose), out if out is not None else []))


def gauss_bwd_elim(rows, verbose, out=None):
    rows = convert_rows(rows)
    return back_rows(core_gauss_bwd_elim(rows, bool(verbose), out if out is not None else []))


def solve_ibps(system, verbose, out=None):
    system = convert_system(system)
    return back_rows(core_solve_ibps(system, bool(verbose), out if out is not None else []))


def run(name, *args):
    """Call one operation; return (result or raised exception, progress bytes)."""
    out = []
    try:
        result = globals()[name](*args, out=out)
    except (IndexError, TypeError) as exc:
        result = exc
    return result, "".join(out).encode("ascii")
