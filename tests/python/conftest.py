"""Shared fixtures: the conformance vectors and the talvorn command the tests compare against."""

import json
import os
import pathlib

import pytest

DATA = pathlib.Path(os.environ.get("TALVORN_TEST_DATA", pathlib.Path(__file__).parent.parent / "data"))


def read_vectors(name):
    """Every operation of one JSON Lines file of conformance vectors."""
    with open(DATA / name, encoding="utf-8") as lines:
        return [json.loads(line) for line in lines if line.strip()]


@pytest.fixture(scope="session")
def command():
    """The talvorn command of the same build."""
    path = os.environ.get("TALVORN_COMMAND")
    if not path:
        pytest.fail("TALVORN_COMMAND names the talvorn command to compare against")
    return path
