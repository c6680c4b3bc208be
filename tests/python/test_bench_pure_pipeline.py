"""The plain-Python pipeline that bench/bench_mix.py times the module against
must do the same work: the same repr of every object's view, or the same
failure, and the same bytes written back, on the benchmark's pages and on
objects cut short anywhere."""

import importlib.util
import random
import sys
from pathlib import Path
from types import ModuleType

import pytest

import tessaly
from tessaly_testing import objects as ob
from tessaly_testing import physics as pb
from tessaly_testing import samples
from tessaly_testing.pages import Obj, build_page

BENCH = Path(__file__).resolve().parents[2] / "bench"
if not BENCH.is_dir():  # a source distribution leaves the benchmarks out
    pytest.skip("no bench/ beside the tests", allow_module_level=True)


def bench_module(name: str) -> ModuleType:
    """A module or package of bench/, which is not on the path, imported from its
    file (and known by its name, as its dataclasses and its own imports look it up)."""
    path = BENCH / name
    if path.is_dir():
        spec = importlib.util.spec_from_file_location(f"bench_{name}", path / "__init__.py",
                                                      submodule_search_locations=[str(path)])  # fmt: skip
    else:
        spec = importlib.util.spec_from_file_location(f"bench_{name}", path.with_suffix(".py"))
    assert spec is not None and spec.loader is not None
    module = importlib.util.module_from_spec(spec)
    sys.modules[spec.name] = module
    spec.loader.exec_module(module)
    return module


pure = bench_module("pure_pipeline")
mix_pages = bench_module("mix_pages")


def module_work(path: Path) -> tuple[list, bytes]:
    page = tessaly.PrpFile.load(str(path))
    return [pure.outcome(lambda o=o: repr(o.view())) for o in page.objects()], page.to_bytes()


@pytest.mark.parametrize("mix", sorted(mix_pages.MIXES))
def test_pure_pipeline_does_the_work_of_the_module_on_the_bench_pages(tmp_path: Path, mix: str) -> None:
    data, _ = mix_pages.mixed_page(200, random.Random(7), mix_pages.MIXES[mix])
    path = tmp_path / "mix.prp"
    path.write_bytes(data)
    expected, written = module_work(path)
    assert pure.differences(str(path), expected, written) == []
    reprs, out = pure.pipeline(str(path))
    assert (reprs, out) == (expected, written)


def cut_objects() -> list[Obj]:
    """Objects of every viewed class and shape, each cut after every byte of its
    first 160 and then every 11th, and each with a null object's class prefix."""
    rng = random.Random(3)
    whole = [make(0, rng)[1:] for _, _, make in mix_pages.MIX]
    whole += [
        (ob.MIPMAP, samples.wood(4, 4, 2).encode()),
        *((pb.PHYSICAL, make().encode()) for make in (pb.crate, pb.ball, pb.door_blocker)),
        *((pb.PHYSICAL, pb.boulder(n, cooked=cooked).encode()) for n, cooked in ((32, True), (33, True), (12, False))),
        *((pb.PHYSICAL, pb.terrain(3, 2, flags=flags).encode()) for flags in (0x08, 0x10)),
        (0x004C, b"\x4c\x00"),  # a class without a view
    ]
    cut = []
    for class_type, data in whole:
        ends = sorted({*range(min(len(data), 160)), *range(160, len(data), 11), len(data)})
        cut += [(class_type, data[:end]) for end in ends]
        cut.append((class_type, b"\x00\x80" + data[2:]))
    return [Obj(f"Cut_{i}", class_type, data, object_id=i + 1) for i, (class_type, data) in enumerate(cut)]


def test_pure_pipeline_fails_where_the_module_fails(tmp_path: Path) -> None:
    path = tmp_path / "cut.prp"
    path.write_bytes(build_page(cut_objects()))
    expected, written = module_work(path)
    assert pure.differences(str(path), expected, written) == []
    failures = {e for e in expected if isinstance(e, tuple)}
    assert ("ValueError", "failed to fill whole buffer") in failures
    assert ("ValueError", "Null creatable") in failures
    assert any(isinstance(e, str) and e.startswith("ResponderMod(") and "enabled=true" in e for e in expected)


def test_differences_names_each_object_shown_otherwise_and_the_bytes(tmp_path: Path) -> None:
    path = tmp_path / "door.prp"
    path.write_bytes(build_page([Obj("Door", ob.SCENE_OBJECT, samples.lamp().encode(), object_id=1)]))
    expected, written = module_work(path)
    shown = expected[0]
    assert pure.differences(str(path), ["SceneObject('Dor')"], written + b"\0") == [
        f"'Door': {shown!r}, the module's \"SceneObject('Dor')\"",
        "the page is written back otherwise than by to_bytes()",
    ]
    assert pure.differences(str(path), [], written) == ["1 objects listed, the module lists 0"]
