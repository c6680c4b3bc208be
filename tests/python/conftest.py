import os
import re
import warnings

import pytest
from hypothesis import settings

# Property tests draw the same examples on every run, so a red run can be reproduced
# and a green one stays green; TESSALY_HYPOTHESIS=random draws new ones.
settings.register_profile("fixed", derandomize=True, database=None)
settings.register_profile("random")
settings.load_profile("random" if os.environ.get("TESSALY_HYPOTHESIS") == "random" else "fixed")

# Python warns when a process of several threads forks, as the child may deadlock. A filter cannot
# make that warning an error: the interpreter drops what the warning raises. So each test that
# forks so fails here instead.
FORK_WARNING = r"This process \(pid=\d+\) is multi-threaded, use of fork\(\) may lead to deadlocks"


def pytest_configure(config):
    config.addinivalue_line("markers", "dask: starts a Dask client (run after the other tests)")
    config.addinivalue_line("markers", "threads: leaves threads of pyarrow or DuckDB running (run after those)")


def pytest_collection_modifyitems(items):
    # A Dask client leaves a thread of Dask's running for the rest of the process: the tests that
    # start one run last, so that the forks of the others are forks of a process of one thread. Those
    # that leave pyarrow's or DuckDB's threads, which fork nothing, run after them.
    items.sort(
        key=lambda item: (item.get_closest_marker("threads") is not None, item.get_closest_marker("dask") is not None)
    )


@pytest.hookimpl(wrapper=True)
def pytest_runtest_call(item):
    with warnings.catch_warnings(record=True) as caught:
        warnings.filterwarnings("always", message=FORK_WARNING, category=DeprecationWarning)
        result = yield
    forks = []
    for w in caught:
        if re.match(FORK_WARNING, str(w.message)):
            forks.append(str(w.message))
        else:  # to pytest's own record
            warnings.warn_explicit(w.message, w.category, w.filename, w.lineno, source=w.source)
    if forks:
        pytest.fail(f"forked while multi-threaded: {forks[0]}", pytrace=False)
    return result
