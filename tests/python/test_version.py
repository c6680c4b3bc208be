import importlib.metadata
import tomllib
from pathlib import Path

import tessaly

PYPROJECT = Path(__file__).resolve().parents[2] / "pyproject.toml"


def test_version_is_the_one_of_pyproject_and_of_the_installed_distribution():
    with PYPROJECT.open("rb") as f:
        declared = tomllib.load(f)["project"]["version"]
    assert type(tessaly.__version__) is str
    assert tessaly.__version__ == declared
    assert tessaly.__version__ == importlib.metadata.version("tessaly")


def test_version_is_not_exported():
    assert "__version__" not in tessaly.__all__
    namespace: dict[str, object] = {}
    exec("from tessaly import *", namespace)
    assert "__version__" not in namespace
