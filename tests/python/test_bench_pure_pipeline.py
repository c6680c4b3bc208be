"""The plain-Python pipeline that bench/bench_mix.py times the module against
must do the same work, in both its modes: the same repr of every object's view,
or the same failure, and the same bytes written back, on the benchmark's pages
and on objects cut short anywhere; and in its eager mode, records holding every
value of the module's views."""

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
agreement = importlib.import_module(f"{pure.__name__}.agreement")
mix_pages = bench_module("mix_pages")
MODES = ["summary", "eager"]


def module_work(path: Path) -> tuple[list, bytes]:
    page = tessaly.PrpFile.load(str(path))
    return [pure.outcome(lambda o=o: repr(o.view())) for o in page.objects()], page.to_bytes()


def bench_page(tmp_path: Path, mix: str, count: int = 200) -> Path:
    data, _ = mix_pages.mixed_page(count, random.Random(7), mix_pages.MIXES[mix])
    path = tmp_path / "mix.prp"
    path.write_bytes(data)
    return path


def record_problems(path: Path) -> list[str]:
    """Where the eager records differ from the views, over the objects whose view the module makes."""
    objects = tessaly.PrpFile.load(str(path)).objects()
    records = pure.eager_records(str(path))
    shown = [(o.name, o.view(), r) for o, r in zip(objects, records, strict=True)
             if isinstance(pure.outcome(lambda o=o: repr(o.view())), str)]  # fmt: skip
    return agreement.record_differences(*(list(column) for column in zip(*shown, strict=True)))


@pytest.mark.parametrize("mode", MODES)
@pytest.mark.parametrize("mix", sorted(mix_pages.MIXES))
def test_pure_pipeline_does_the_work_of_the_module_on_the_bench_pages(tmp_path: Path, mix: str, mode: str) -> None:
    path = bench_page(tmp_path, mix)
    expected, written = module_work(path)
    assert pure.differences(str(path), expected, written, mode) == []
    reprs, out = pure.pipeline(str(path), mode)
    assert (reprs, out) == (expected, written)


@pytest.mark.parametrize("mix", sorted(mix_pages.MIXES))
def test_eager_records_hold_every_value_of_the_views_on_the_bench_pages(tmp_path: Path, mix: str) -> None:
    path = bench_page(tmp_path, mix)
    assert record_problems(path) == []
    records = pure.eager_records(str(path))
    shapes = [r for r in records if type(r).__name__ == "PhysicalData" and r.indices]
    assert shapes and all(len(r.vertices) == r.num_verts > 0 for r in shapes)
    assert all(len(r.levels) == 6 for r in records if type(r).__name__ == "Mipmap")


def test_record_differences_names_each_value_held_otherwise(tmp_path: Path) -> None:
    path = bench_page(tmp_path, "collision", 100)
    objects = tessaly.PrpFile.load(str(path)).objects()
    names, views, records = [o.name for o in objects], [o.view() for o in objects], pure.eager_records(str(path))
    kinds = [type(r).__name__ for r in records]
    mesh = next(i for i, r in enumerate(records) if kinds[i] == "PhysicalData" and r.indices)
    responder, script, texture = (kinds.index(kind) for kind in ("ResponderMod", "PythonFileMod", "Mipmap"))
    vertex, trailing = views[mesh].vertices.tolist()[0][0], views[responder].states[0].commands[0].trailing_byte
    records[mesh].vertices[0] = (vertex + 1, *records[mesh].vertices[0][1:])
    records[mesh].indices.pop()
    records[responder].states[0].commands[0].trailing_byte ^= 1
    records[script].params[0].value = -8
    records[texture].levels.pop()
    faces = views[mesh].num_faces
    assert sorted(agreement.record_differences(names, views, records)) == sorted([
        f"{names[mesh]!r}.num_faces: {faces - 1}, the module's {faces}",
        f"{names[mesh]!r}.vertices[0][0]: {vertex + 1}, the module's {vertex}",
        f"{names[mesh]!r}.indices: {records[mesh].indices!r}, the module's {views[mesh].indices.tolist()!r}",
        f"{names[responder]!r}.states[0].commands[0].trailing_byte: {trailing ^ 1}, the module's {trailing}",
        f"{names[script]!r}.params[0].typed_value: -8, the module's -7",
        f"{names[texture]!r}: 5 levels that do not make up the image bytes",
    ])  # fmt: skip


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


@pytest.mark.parametrize("mode", MODES)
def test_pure_pipeline_fails_where_the_module_fails(tmp_path: Path, mode: str) -> None:
    path = tmp_path / "cut.prp"
    path.write_bytes(build_page(cut_objects()))
    expected, written = module_work(path)
    assert pure.differences(str(path), expected, written, mode) == []
    if mode == "eager":
        assert record_problems(path) == []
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
