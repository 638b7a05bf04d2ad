"""The module's face: every public name has a docstring, a type hint in the stub and a readable
repr, and the stub names nothing the module lacks."""

import ast
import inspect
import os
import pathlib
import re

import pytest
import talvorn

STUB = pathlib.Path(os.environ.get(
    "TALVORN_STUB", pathlib.Path(talvorn.__file__).parent / "__init__.pyi"))
# Names only the stub defines, to spell its own annotations.
STUB_ALIASES = {"SideLike", "Square", "PositionLike"}


def stub_names():
    tree = ast.parse(STUB.read_text(encoding="utf-8"))
    names, members = set(), {}
    for node in tree.body:
        if isinstance(node, ast.ClassDef):
            names.add(node.name)
            members[node.name] = {
                item.name if isinstance(item, (ast.FunctionDef, ast.ClassDef)) else
                (item.target.id if isinstance(item, ast.AnnAssign) else item.targets[0].id)
                for item in node.body if isinstance(item, (ast.FunctionDef, ast.AnnAssign, ast.Assign))}
        elif isinstance(node, ast.FunctionDef):
            names.add(node.name)
        elif isinstance(node, ast.AnnAssign):
            names.add(node.target.id)
        elif isinstance(node, ast.Assign):
            names.add(node.targets[0].id)
    return names - STUB_ALIASES, members


def public(names):
    return {n for n in names if not n.startswith("_")}


def module_classes():
    return {name: value for name, value in vars(talvorn).items()
            if inspect.isclass(value) and not name.startswith("_")}


def test_the_module_carries_the_project_version():
    assert talvorn.__version__ == os.environ["TALVORN_VERSION"]


def test_the_stub_and_the_module_name_the_same_things():
    names, members = stub_names()
    # Submodules (talvorn.env) are pure Python with their own docstrings, not in the stub.
    bound = {name for name, value in vars(talvorn).items() if not inspect.ismodule(value)}
    assert public(bound) == public(names)
    for name, cls in module_classes().items():
        if issubclass(cls, Exception):
            continue
        own = public(vars(cls))
        if "__members__" in vars(cls):  # an enumeration: its values
            own = set(cls.__members__)
        assert own == public(members[name]), name


def test_every_public_class_function_and_member_has_a_docstring():
    missing = []
    for name, value in vars(talvorn).items():
        if name.startswith("_") or not callable(value):
            continue
        if not (value.__doc__ or "").strip():
            missing.append(name)
        if inspect.isclass(value) and not issubclass(value, Exception):
            for member, attribute in vars(value).items():
                if member.startswith("_") or "__members__" in vars(value):
                    continue
                lines = [l for l in (attribute.__doc__ or "").splitlines() if l.strip()]
                # pybind11 writes the signature first; a docstring says more than that.
                said = [l for l in lines if not l.startswith(member + "(")]
                if not said:
                    missing.append(f"{name}.{member}")
    assert not missing


def test_move_status_has_every_status_the_engine_gives_each_with_its_meaning():
    # The engine numbers its statuses from 0 without gaps and the module binds every number the
    # engine names, so the values run 0..n-1 with nothing missing in between.
    members = talvorn.MoveStatus.__members__
    assert sorted(int(s) for s in members.values()) == list(range(len(members)))
    assert "STOPPED" in members
    for name in members:
        assert re.search(rf"^\s*{name} : \S", talvorn.MoveStatus.__doc__, re.M), name


@pytest.mark.parametrize("make", [
    lambda: talvorn.Engine(),
    lambda: talvorn.Engine().where_should_move(talvorn.START_POSITION, level=1),
    lambda: talvorn.Engine().where_should_move(talvorn.START_POSITION, level=1).ranked[0],
    lambda: talvorn.Engine().where_should_move(talvorn.START_POSITION, level=1, trace=True).leaves[0],
    lambda: talvorn.Engine().explain_evaluation(talvorn.START_POSITION),
    lambda: talvorn.Engine().build_tables(),
    lambda: talvorn.Position.start(),
    lambda: talvorn.Game(),
    lambda: talvorn.Game().result(),
    lambda: talvorn.Game().play_engine(talvorn.Engine(), level=1),
    lambda: talvorn.Player(level=3),
    lambda: talvorn.Game().to_record(),
])
def test_every_object_has_a_readable_repr(make):
    text = repr(make())
    assert " object at 0x" not in text
    assert text.startswith(type(make()).__name__ + "(")
