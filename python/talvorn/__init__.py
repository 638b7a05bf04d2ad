# The talvorn package. The compiled module (talvorn._talvorn) holds the engine, the game and
# perfect play, and its docstring is the package's; this file gives its names their public home
# and turns pybind11's refusal of a call, which lists every signature, into one line naming the
# keyword at fault. talvorn.env holds the environments for learning agents.

import difflib as _difflib
import functools as _functools
import re as _re

from . import _talvorn
from ._talvorn import *  # noqa: F401,F403  (the module's public names are the package's)

__doc__ = _talvorn.__doc__
__version__ = _talvorn.__version__

_INCOMPATIBLE = "incompatible function arguments"
_CONSTRUCTOR = "incompatible constructor arguments"
# One overload line of a pybind11 docstring: "name(self, a: int = 5, *, b: bool = False) -> X".
_SIGNATURE = _re.compile(r"^\s*(?:\d+\.\s*)?\w+\((?P<params>.*)\)(?: -> .*)?$")
_SIMPLE_TYPES = {"int": int, "bool": bool, "float": float, "str": str, "None": type(None)}
# pybind11 3 writes what a number argument takes as the protocols it converts from.
_PROTOCOLS = {"SupportsInt": "int", "SupportsIndex": "int", "SupportsFloat": "float"}


def _parameters(doc):
    """The keyword names and annotations of each overload in a pybind11 docstring."""
    overloads = []
    for line in (doc or "").splitlines():
        match = _SIGNATURE.match(line)
        if not match:
            continue
        params = []
        for part in _split_params(match.group("params")):
            name, _, rest = part.partition(":")
            name = name.strip()
            if name in ("self", "*", "/", "") or name.startswith("*"):
                continue
            annotation = rest.split("=", 1)[0].strip()
            params.append((name, annotation))
        overloads.append(params)
    return overloads


def _split_params(text):
    """The parameters of a signature, split at the commas outside brackets."""
    depth, start = 0, 0
    for i, char in enumerate(text):
        if char in "([{":
            depth += 1
        elif char in ")]}":
            depth -= 1
        elif char == "," and depth == 0:
            yield text[start:i]
            start = i + 1
    yield text[start:]


def _accepted(annotation):
    """The simple types an annotation names, most telling first; empty when it names others."""
    kinds = []
    for alternative in annotation.split("|"):
        kind = alternative.strip().removeprefix("typing.")
        kind = _PROTOCOLS.get(kind, kind)
        if kind not in _SIMPLE_TYPES:
            return []
        if kind not in kinds:
            kinds.append(kind)
    return kinds


def _fits(value, kind):
    if isinstance(value, bool):
        return kind == "bool"
    if kind == "float":
        return isinstance(value, (int, float))
    return isinstance(value, _SIMPLE_TYPES[kind])


def _one_line(name, doc, args, kwargs):
    """What is wrong with a call pybind11 refused, in one line."""
    overloads = _parameters(doc)
    known = {param for params in overloads for param, _ in params}
    for keyword in kwargs:
        if keyword not in known:
            close = _difflib.get_close_matches(keyword, sorted(known), n=1)
            hint = f" (did you mean {close[0]!r}?)" if close else ""
            return f"{name}() got an unexpected keyword argument {keyword!r}{hint}"
    for params in overloads:
        given = dict(zip((param for param, _ in params), args))
        given.update(kwargs)
        for param, annotation in params:
            wanted = _accepted(annotation)
            if param not in given or not wanted:
                continue
            value = given[param]
            if not any(_fits(value, kind) for kind in wanted):
                return (f"{name}(): incompatible argument {param}: expected {wanted[0]}, "
                        f"got {type(value).__name__}")
    count = len(args)
    return f"{name}(): incompatible arguments ({count} positional, keywords {sorted(kwargs)})"


def _rewrite_errors(function, name, bound=False):
    """`function`, raising pybind11's refusal of its arguments as one line; `bound`: the first
    argument is self, which the message leaves out."""

    @_functools.wraps(function)
    def call(*args, **kwargs):
        try:
            return function(*args, **kwargs)
        except TypeError as error:
            text = str(error)
            if _INCOMPATIBLE not in text and _CONSTRUCTOR not in text:
                raise
            own = args[1:] if bound else args
            raise TypeError(_one_line(name, function.__doc__, own, kwargs)) from None

    return call


def _wrap_methods(cls):
    for attribute, value in list(vars(cls).items()):
        if attribute.startswith("__") and attribute != "__init__":
            continue
        label = cls.__name__ if attribute == "__init__" else f"{cls.__name__}.{attribute}"
        if isinstance(value, staticmethod):
            setattr(cls, attribute, staticmethod(_rewrite_errors(value.__func__, label)))
        elif type(value).__name__ == "instancemethod":
            setattr(cls, attribute, _rewrite_errors(value, label, bound=True))


def _adopt():
    """Gives each compiled name the package as its home (pickle and repr look there) and wraps
    its callables so that a wrong argument is reported in one line."""
    for public in dir(_talvorn):
        if public.startswith("_"):
            continue
        value = getattr(_talvorn, public)
        if isinstance(value, type):
            try:
                value.__module__ = __name__
            except (AttributeError, TypeError):
                pass
            if not issubclass(value, BaseException):
                _wrap_methods(value)
        elif callable(value):
            globals()[public] = _rewrite_errors(value, public)


_adopt()
