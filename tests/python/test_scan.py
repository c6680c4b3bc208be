"""The scan of a directory tree of pages (tessaly_cli.scan) gives the same
summaries read serially, on a process pool and on a Dask cluster of worker
processes."""

import os
import pickle
from concurrent.futures import ProcessPoolExecutor

import pytest

from tessaly_cli.scan import dask_map, page_paths, scan, summarise_page
from tessaly_testing.objects import LAYER, MATERIAL, MIPMAP, SCENE_OBJECT
from tessaly_testing.pages import Obj, build_page
from tessaly_testing.samples import lamp, stone, water, wood


def write_tree(root) -> None:
    """Three good pages in two levels, a damaged one, and files that are not pages."""
    (root / "Kalamos").mkdir()
    (root / "Kalamos" / "deep").mkdir()
    (root / "Kalamos" / "Courtyard.prp").write_bytes(
        build_page(
            [
                Obj("Lamp", SCENE_OBJECT, lamp().encode()),
                Obj("wood*1#0.hsm", MIPMAP, wood(width=8, height=4, levels=2).encode()),
                Obj("stone*1#0.hsm", MIPMAP, wood(width=4, height=4, levels=1).encode()),
                Obj("Water_Layer", LAYER, water().encode()),
            ],
            "Kalamos",
            "Courtyard",
        )
    )
    (root / "Kalamos" / "deep" / "Tower.PRP").write_bytes(build_page([], "Kalamos", "Tower"))
    (root / "Ubrecht_Vault.prp").write_bytes(build_page([Obj("Stone", MATERIAL, stone().encode())], "Ubrecht", "Vault"))
    (root / "Kalamos" / "damaged.prp").write_bytes(b"\x06\x00\x00\x00abc")
    (root / "notes.txt").write_text("not a page")
    (root / "Kalamos" / "folder.prp").mkdir()


def expected(root) -> list[dict]:
    damaged = root / "Kalamos" / "damaged.prp"
    return [
        {"path": str(root / "Kalamos" / "Courtyard.prp"), "age": "Kalamos", "page": "Courtyard", "objects": 4,
         "classes": {"plLayer": 1, "plMipmap": 2, "plSceneObject": 1}},
        {"path": str(damaged),
         "error": f'Failed to parse header of "{damaged}" (failed to fill whole buffer at offset 4)'},
        {"path": str(root / "Kalamos" / "deep" / "Tower.PRP"), "age": "Kalamos", "page": "Tower", "objects": 0,
         "classes": {}},
        {"path": str(root / "Ubrecht_Vault.prp"), "age": "Ubrecht", "page": "Vault", "objects": 1,
         "classes": {"hsGMaterial": 1}},
    ]  # fmt: skip


@pytest.fixture
def tree(tmp_path):
    write_tree(tmp_path)
    return tmp_path


def test_serial_scan_summarises_each_page_in_path_order(tree):
    assert page_paths(tree) == [s["path"] for s in expected(tree)]
    summaries = scan(tree)
    assert summaries == expected(tree)
    assert pickle.loads(pickle.dumps(summaries)) == summaries
    missing = tree / "missing.prp"
    assert summarise_page(str(missing)) == {"path": str(missing), "error": f'Failed to read "{missing}" (no such file)'}
    assert scan(tree / "Kalamos" / "deep" / "empty-below") == []


def test_process_pool_scan_equals_the_serial_one(tree):
    with ProcessPoolExecutor(2) as pool:
        assert scan(tree, map=pool.map) == expected(tree)


@pytest.fixture(scope="module")
def dask_client():
    distributed = pytest.importorskip("dask.distributed")
    with distributed.LocalCluster(
        n_workers=2, threads_per_worker=1, processes=True, dashboard_address=None
    ) as cluster, distributed.Client(cluster) as client:  # fmt: skip
        yield client


@pytest.mark.dask
@pytest.mark.timeout(180)
def test_dask_scan_on_worker_processes_equals_the_serial_one(tree, dask_client):
    summaries = scan(tree, map=dask_map(dask_client))
    assert summaries == expected(tree)
    # Each page was read in a worker process, not here.
    workers = dask_client.gather(dask_client.map(lambda path: os.getpid(), page_paths(tree)))
    assert os.getpid() not in workers
