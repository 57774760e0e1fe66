"""The reductions file that `veldra-reduce --output FILE` writes, and its reader.

The file is JSON, format "veldra-reductions", version 1:

    {"format": "veldra-reductions", "version": 1,
     "family": "box", "description": "...", "lines": ["k^2", "(k+p1)^2", ...],
     "seeds": {"dots": 1, "numerators": 1}, "symmetries": true,
     "results": [                       # one per module run
       {"module": "veldra", "coefficients": "exact",
        "masters": [[1,1,1,1], ...],
        "reductions": [
          {"integral": [2,1,1,1], "status": "reduced",
           "terms": [{"integral": [1,1,1,1], "numerator": [-6, 1], "denominator": [2]}, ...]},
          {"integral": [0,0,1,1], "status": "scaleless", "terms": []},
          {"integral": [3,3,1,1], "status": "not seeded", "missing": [3,3,1,1]}]},
       {"module": "veldra_num", "coefficients": "modular", "prime": 1000003, "d": 532877,
        "masters": [...],
        "reductions": [{"integral": [2,1,1,1], "status": "reduced",
                        "terms": [{"integral": [1,1,1,1], "residue": 61435}, ...]}]}]}

Integrals are lists of indices a1..aN of I(a1,...,aN) = int 1/(D1^a1 ... DN^aN), lines as in
"lines". A reduction reads I(integral) = sum over terms of coefficient * I(term integral). An exact
coefficient is numerator/denominator, coefficient lists in d, lowest degree first, in lowest terms
with a positive leading denominator coefficient. A modular coefficient is its residue modulo
"prime" at the dimension d = "d" (a residue too). Terms that are no master integral are integrals
at the edge of the seeds that stay unreduced. Readers should refuse other versions.
"""

import json
from dataclasses import dataclass, field

from .targets import Reduction

FORMAT = "veldra-reductions"
VERSION = 1


@dataclass
class ModuleResult:
    module: str                 # "veldra", "veldra_num" or "python"
    coefficients: str           # "exact" or "modular"
    masters: list               # [indices]
    reductions: list            # [Reduction]
    prime: int = None           # modular only
    d: int = None               # modular only


@dataclass
class ReductionsFile:
    family: str
    description: str
    lines: list
    dots: int
    numerators: int
    symmetries: bool
    results: list = field(default_factory=list)


def _term_to_json(indices, coefficient, exact):
    if exact:
        numerator, denominator = coefficient
        return {"integral": list(indices), "numerator": list(numerator),
                "denominator": list(denominator)}
    return {"integral": list(indices), "residue": coefficient}


def _reduction_to_json(reduction, exact):
    entry = {"integral": list(reduction.indices)}
    if reduction.terms is None:
        entry.update(status="not seeded", missing=list(reduction.missing))
    else:
        entry["status"] = "scaleless" if reduction.scaleless else "reduced"
        entry["terms"] = [_term_to_json(i, c, exact) for i, c in reduction.terms]
    return entry


def to_json(document):
    results = []
    for result in document.results:
        exact = result.coefficients == "exact"
        entry = {"module": result.module, "coefficients": result.coefficients}
        if not exact:
            entry.update(prime=result.prime, d=result.d)
        entry["masters"] = [list(m) for m in result.masters]
        entry["reductions"] = [_reduction_to_json(r, exact) for r in result.reductions]
        results.append(entry)
    return {"format": FORMAT, "version": VERSION, "family": document.family,
            "description": document.description, "lines": list(document.lines),
            "seeds": {"dots": document.dots, "numerators": document.numerators},
            "symmetries": document.symmetries, "results": results}


def _reduction_from_json(entry, exact):
    indices = tuple(entry["integral"])
    status = entry["status"]
    if status == "not seeded":
        return Reduction(indices, missing=tuple(entry["missing"]))
    if status not in ("reduced", "scaleless"):
        raise ValueError(f"unknown reduction status {status!r}")
    terms = [(tuple(t["integral"]),
              (tuple(t["numerator"]), tuple(t["denominator"])) if exact else t["residue"])
             for t in entry["terms"]]
    return Reduction(indices, terms=terms, scaleless=status == "scaleless")


def from_json(data):
    if data.get("format") != FORMAT:
        raise ValueError(f"not a {FORMAT} file")
    if data.get("version") != VERSION:
        raise ValueError(f"{FORMAT} version {data.get('version')}; this reader knows {VERSION}")
    results = []
    for entry in data["results"]:
        exact = entry["coefficients"] == "exact"
        results.append(ModuleResult(
            entry["module"], entry["coefficients"], [tuple(m) for m in entry["masters"]],
            [_reduction_from_json(r, exact) for r in entry["reductions"]],
            entry.get("prime"), entry.get("d")))
    return ReductionsFile(data["family"], data["description"], data["lines"],
                          data["seeds"]["dots"], data["seeds"]["numerators"], data["symmetries"],
                          results)


def _flat(value):
    """True for a value printed on one line: a scalar, a list of scalars, or a dict of those."""
    if isinstance(value, dict):
        return all(_flat(v) and not isinstance(v, dict) for v in value.values())
    if isinstance(value, list):
        return not any(isinstance(v, (dict, list)) for v in value)
    return True


def _text(value, indent=0):
    """JSON with one term, one master or one key per line: readable and diffable."""
    if _flat(value):
        return json.dumps(value)
    inner = " " * (indent + 1)
    if isinstance(value, dict):
        items = [f"{inner}{json.dumps(k)}: {_text(v, indent + 1)}" for k, v in value.items()]
        return "{\n" + ",\n".join(items) + "\n" + " " * indent + "}"
    items = [inner + _text(v, indent + 1) for v in value]
    return "[\n" + ",\n".join(items) + "\n" + " " * indent + "]"


def write(path, document):
    with open(path, "w") as out:
        out.write(_text(to_json(document)) + "\n")


def read(path):
    """The ReductionsFile in path; ValueError if it is no version 1 reductions file."""
    with open(path) as source:
        return from_json(json.load(source))
