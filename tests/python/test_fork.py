"""A process that used a page set forks as a process of one thread: the worker
threads a large set's work keeps end before the fork, so Python has no cause to
warn that forking a multi-threaded process may deadlock the child, and they
start again for the next set, in the parent and in the child alike."""

from __future__ import annotations

import multiprocessing
import os
import warnings
from functools import cache

import pytest

import tessaly
from tessaly_testing import objects as ob
from tessaly_testing.objects import Ref
from tessaly_testing.pages import Obj, build_page

# Enough objects that a set's index and checks are spread over the cores.
LAMPS = 3000


@cache
def lamps_page() -> bytes:
    """A page of lamps, each a scene object that names the one before it."""
    objects = []
    for i in range(1, LAMPS + 1):
        before = [Ref(f"Lamp_{i - 1:04d}", ob.SCENE_OBJECT, i - 1)] if i > 1 else []
        lamp = ob.SceneObject(Ref(f"Lamp_{i:04d}", ob.SCENE_OBJECT, i), generic=before)
        objects.append(Obj(f"Lamp_{i:04d}", ob.SCENE_OBJECT, lamp.encode(), object_id=i))
    return build_page(objects)


def use_a_set(_: object = None) -> tuple[int, int]:
    """What a large set's work gives: its references, and the lamps that refer to the first lamp."""
    pages = tessaly.PageSet([tessaly.PrpFile.from_bytes(lamps_page())])
    first = pages.pages[0].find("Lamp_0001")[0]
    return sum(len(pages.references(o)) for o in pages.pages[0]), len(pages.referrers(first))


def fork_once() -> list[tuple[int, int]]:
    """os.fork: the child uses a set too, and exits 0 when it gave the same figures."""
    expected = use_a_set()
    pid = os.fork()
    if pid == 0:
        os._exit(0 if use_a_set() == expected else 1)
    _, status = os.waitpid(pid, 0)
    assert os.waitstatus_to_exitcode(status) == 0
    return [expected]


def fork_pool() -> list[tuple[int, int]]:
    """A process pool made by fork, its workers using sets."""
    with multiprocessing.get_context("fork").Pool(2) as pool:
        return pool.map(use_a_set, range(4))


def fork_warnings(caught: list[warnings.WarningMessage]) -> list[str]:
    return [str(w.message) for w in caught if "is multi-threaded, use of fork()" in str(w.message)]


@pytest.mark.parametrize("fork", [fork_once, fork_pool], ids=["os.fork", "fork pool"])
def test_a_process_that_used_a_page_set_forks_without_warning(fork):
    figures = use_a_set()
    assert figures == (LAMPS - 1, 1)
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        # At once: the set's threads had no time to end idle.
        use_a_set()
        results = fork()
        # Again, on threads started anew.
        assert use_a_set() == figures
        fork()
    assert fork_warnings(caught) == []
    assert set(results) == {figures}
