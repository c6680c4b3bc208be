"""Eight threads at once over every API: pages loaded, written and shared with
their objects and views, age descriptions, state descriptor registries loaded
and searched at once, page sets loaded and their reference index built by
whichever thread asks first. Every result equals the one a single thread gets."""

import inspect
import logging
import pickle
import threading
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path
from types import GetSetDescriptorType, MethodDescriptorType

import tessaly
from tessaly_testing import objects as ob
from tessaly_testing import physics as pb
from tessaly_testing.ages import write_age
from tessaly_testing.drawables import drawables_page
from tessaly_testing.install_builder import write_install
from tessaly_testing.logic import door_responder, door_script
from tessaly_testing.objects import LAYER, MATERIAL, MIPMAP, SCENE_OBJECT
from tessaly_testing.pages import Obj, build_page
from tessaly_testing.sample_page import sample_page
from tessaly_testing.samples import fountain, lamp, stone, water, wood

THREADS = 8
FIXTURES = Path(__file__).resolve().parent.parent / "fixtures" / "age"


def page_bytes(n: int) -> bytes:
    return build_page(
        [
            Obj(f"Lamp{n}", SCENE_OBJECT, lamp().encode()),
            Obj(f"wood{n}*1#0.hsm", MIPMAP, wood(width=8, height=4, levels=2).encode()),
            Obj(f"Water{n}", LAYER, water().encode()),
            Obj(f"Stone{n}", MATERIAL, stone().encode()),
        ],
        "Kalamos",
        f"Page{n}",
    )


def summary(page: tessaly.PrpFile) -> tuple:
    objects = page.objects()
    return (
        repr(page),
        [repr(o) for o in objects],
        repr(objects[0].as_scene_object()),
        repr(objects[1].as_mipmap()),
        page.to_bytes(),
    )


def run_all(job, count: int) -> list:
    with ThreadPoolExecutor(THREADS) as pool:
        return list(pool.map(job, range(count)))


def test_pages_loaded_and_written_from_many_threads(tmp_path):
    datas = [page_bytes(n) for n in range(THREADS * 4)]
    paths = []
    for n, data in enumerate(datas):
        paths.append(tmp_path / f"in{n}.prp")
        paths[-1].write_bytes(data)
    expected = [summary(tessaly.PrpFile.from_bytes(d)) for d in datas]

    def job(n: int) -> tuple:
        loaded = tessaly.PrpFile.load(str(paths[n]))
        loaded.save(str(tmp_path / f"out{n}.prp"))
        return summary(loaded), summary(tessaly.PrpFile.from_bytes(datas[n]))

    for n, (from_file, from_bytes) in enumerate(run_all(job, len(datas))):
        assert from_file == expected[n] and from_bytes == expected[n]
        assert (tmp_path / f"out{n}.prp").read_bytes() == datas[n]


def test_one_file_writer_fed_by_many_threads_while_its_threads_write(tmp_path):
    """The command's writer: folders added from many threads while its threads write the ones before."""
    writer = tessaly._file_writer(4)
    gone = {n for n in range(THREADS * 4) if n % 5 == 3}

    def job(n: int) -> None:
        folder = tmp_path / f"f{n}"
        if n not in gone:
            folder.mkdir()
        writer.add(str(folder), [(f"{i}.bin", f".{i}.tmp", bytes([n, i]) * i) for i in range(20)])

    run_all(job, THREADS * 4)
    assert len(writer.wait()) == 20 * len(gone)
    for n in set(range(THREADS * 4)) - gone:
        assert [(tmp_path / f"f{n}" / f"{i}.bin").read_bytes() for i in range(20)] == [
            bytes([n, i]) * i for i in range(20)
        ]


def test_one_page_shared_by_many_threads():
    page = tessaly.PrpFile.from_bytes(page_bytes(0))
    expected = summary(page)
    assert run_all(lambda _: summary(page), THREADS * 4) == [expected] * (THREADS * 4)


def test_age_descriptions_from_many_threads():
    files = sorted(FIXTURES.glob("*.age"))
    expected = [repr(tessaly.AgeFile.load(str(f))) for f in files]
    texts = [f.read_text(encoding="utf-8") for f in files]

    def job(n: int) -> tuple[str, str]:
        i = n % len(files)
        return repr(tessaly.AgeFile.load(str(files[i]))), repr(tessaly.AgeFile.parse(files[i].stem, texts[i]))

    for n, (loaded, parsed) in enumerate(run_all(job, THREADS * 4)):
        assert loaded == parsed == expected[n % len(files)]


# ---- every API at once: a page with an object of each view, one shared and one per thread ----

SDL_FIXTURES = FIXTURES.parent / "sdl"
SDL_LOGGER = "tessaly.sdl.descriptor"
DOOR = "STATEDESC Door\n{\n VERSION 3\n VAR INT code[4]\n}\n"
SOUND, PYTHON_FILE_MOD, RESPONDER = ob.STATIC_SOUND, ob.PYTHON_FILE_MOD, ob.RESPONDER


def every_view_page(n: int) -> bytes:
    """One object for each view, the texture and the floor mesh larger than the
    size from which they are decoded and copied without the interpreter lock."""
    return build_page(
        [
            Obj(f"Lamp{n}", SCENE_OBJECT, lamp().encode()),
            Obj(f"Big{n}.dds", MIPMAP, wood(width=512, height=256, levels=10).encode()),
            Obj(f"Small{n}.dds", MIPMAP, wood(width=8, height=4, levels=2).encode()),
            Obj(f"Stone{n}", MATERIAL, stone().encode()),
            Obj(f"Water{n}", LAYER, water().encode()),
            Obj(f"cPythDoor{n}", PYTHON_FILE_MOD, door_script().encode()),
            Obj(f"RespDoorOpen{n}", RESPONDER, door_responder().encode()),
            Obj(f"Floor{n}", pb.PHYSICAL, pb.terrain(columns=100, rows=100).encode()),
            Obj(f"Crate{n}", pb.PHYSICAL, pb.crate().encode()),
            Obj(f"Fountain{n}", SOUND, fountain().encode()),
        ],
        "Kalamos",
        f"Every{n}",
    )


def outcome(call) -> object:
    """What a call gives: its snapshot, or the type and message of what it raised."""
    try:
        return snapshot(call())
    except Exception as err:  # noqa: BLE001 - the failure itself is the result compared
        return (type(err).__name__, str(err))


def snapshot(value: object) -> object:
    """Everything a value of the module shows, as plain values: its repr, every
    attribute, and the result of every method that takes no argument (the
    typed views of a PrpObject included, failures as their type and message)."""
    if isinstance(value, float):
        return ("float", value.hex())  # NaN equals itself so, and -0.0 differs from 0.0
    if value is None or isinstance(value, (bool, int, str, bytes)):
        return value
    if isinstance(value, (list, tuple)):
        return [snapshot(v) for v in value]
    if isinstance(value, dict):
        return {k: snapshot(v) for k, v in value.items()}
    if isinstance(value, memoryview):
        return ("memoryview", value.format, value.shape, value.readonly, value.tobytes())
    # Anything else must be the module's own, shown by its attributes rather than its identity.
    assert type(value).__module__ == "tessaly", type(value)
    out: dict[str, object] = {"repr": repr(value)}
    for name in dir(type(value)):
        if name.startswith("_"):
            continue
        attr = getattr(type(value), name)
        if isinstance(attr, GetSetDescriptorType):
            out[name] = outcome(lambda n=name: getattr(value, n))
        elif isinstance(attr, MethodDescriptorType) and len(inspect.signature(getattr(value, name)).parameters) == 0:
            out[name + "()"] = outcome(getattr(value, name))
    return out


def page_snapshot(page: tessaly.PrpFile) -> object:
    objects = page.objects()
    return {
        "page": snapshot(page),
        "len": len(page),
        "iter": [repr(o) for o in page],
        "of_type": [[repr(o) for o in page.objects_of_type(t)] for t in (MIPMAP, pb.PHYSICAL, 0x7FFF)],
        "by_name": [[repr(o) for o in page.objects_by_name(c)] for c in ("plMipmap", "plPXPhysical", "")],
        "objects": [snapshot(o) for o in objects],
        "find": [[repr(f) for f in page.find(o.name)] + [repr(f) for f in page.find(o.name, o.class_name)]
                 for o in objects],
        "resolve": [repr(page.resolve(o.key)) for o in objects] + [repr(page.resolve(None))],
    }  # fmt: skip


def test_every_view_of_one_page_from_many_threads():
    data = every_view_page(0)
    shared = tessaly.PrpFile.from_bytes(data)
    expected = page_snapshot(shared)
    # The pieces that must be there for the comparison to cover them.
    views = expected["objects"]
    assert [v["as_mipmap()"]["width"] for v in views[1:3]] == [512, 8]
    big = wood(width=512, height=256, levels=10)
    assert views[1]["data"] == big.encode() and views[1]["as_mipmap()"]["pixel_data"] == big.pixels
    assert views[1]["as_mipmap()"]["to_dds()"][:4] == b"DDS "
    assert len(big.pixels) > 64 * 1024
    assert views[7]["as_physical()"]["num_verts"] == 10000 and views[7]["data_len"] > 64 * 1024
    assert views[0]["as_physical()"][0] == "DecodeError"
    # Shared objects and views too: every thread reads the same Python objects.
    objects = shared.objects()
    views_of = [(o, getattr(o, m)()) for o, m in zip(objects, VIEW_OF, strict=True)]
    expected_views = [snapshot(v) for _, v in views_of]

    def job(n: int) -> tuple:
        own = tessaly.PrpFile.from_bytes(data) if n % 2 else shared
        return page_snapshot(own), [snapshot(v) for _, v in views_of]

    for page, shared_views in run_all(job, THREADS * 2):
        assert page == expected
        assert shared_views == expected_views


def test_shapes_first_asked_for_by_many_threads_at_once():
    """A physical's view decodes its shape when first asked for (without the
    interpreter lock for the large floor): threads asking at once all get the
    one shape the view keeps."""
    physicals = tessaly.PrpFile.from_bytes(every_view_page(0)).objects_of_type(pb.PHYSICAL)
    expected = [snapshot(o.as_physical()) for o in physicals]
    assert expected[0]["num_faces"] == 99 * 99 * 2 and expected[1]["extents"] == [("float", (0.5).hex())] * 3
    shape = ("vertices", "indices", "radius", "extents", "offset")
    for _ in range(4):
        views = [o.as_physical() for o in physicals]
        barrier = threading.Barrier(THREADS)

        def job(n: int, views=views, barrier=barrier) -> list:
            barrier.wait()
            order = views if n % 2 else views[::-1]
            return [{name: outcome(lambda v=v, a=name: getattr(v, a)) for name in shape[n % 5 :] + shape[: n % 5]}
                    for v in order]  # fmt: skip

        for n, seen in enumerate(run_all(job, THREADS)):
            for view, got in zip(expected if n % 2 else expected[::-1], seen, strict=True):
                assert got == {name: view[name] for name in got}


VIEW_OF = [
    "as_scene_object",
    "as_mipmap",
    "as_mipmap",
    "as_material",
    "as_layer",
    "as_python_file_mod",
    "as_responder",
    "as_physical",
    "as_physical",
    "as_sound",
]


def age_snapshot(age: tessaly.AgeFile) -> object:
    return snapshot(age), [age.prp_filename(p.name) for p in age.pages], age.prp_filename("NoSuchPage")


def test_one_age_description_shared_by_many_threads():
    ages = [tessaly.AgeFile.load(str(f)) for f in sorted(FIXTURES.glob("*.age"))]
    expected = [age_snapshot(a) for a in ages]
    assert all(e[1] and None not in e[1] for e in expected)
    assert run_all(lambda n: age_snapshot(ages[n % len(ages)]), THREADS * 4) == [
        expected[n % len(ages)] for n in range(THREADS * 4)
    ]


def sdl_snapshot(sdl: tessaly.SdlFile) -> object:
    names = sorted({d.name for d in sdl.descriptors()})
    return (
        snapshot(sdl),
        len(sdl),
        {name: (sdl.versions(name), snapshot(sdl.find(name, 0)), snapshot(sdl.find(name, 1))) for name in names},
    )


def test_sdl_files_of_their_own_loaded_from_many_threads():
    single = tessaly.SdlFile()
    single.load_directory(str(SDL_FIXTURES))
    expected = sdl_snapshot(single)
    assert expected[1] == 11

    def job(n: int) -> object:
        sdl = tessaly.SdlFile()
        if n % 2:
            sdl.load_directory(str(SDL_FIXTURES))
        else:
            for f in sorted(SDL_FIXTURES.glob("*.sdl")):
                sdl.load_file(str(f))
        return sdl_snapshot(sdl) if n % 2 else (len(sdl), sorted(repr(d) for d in sdl.descriptors()))

    by_file = (11, sorted(repr(d) for d in single.descriptors()))
    for n, result in enumerate(run_all(job, THREADS * 2)):
        assert result == (expected if n % 2 else by_file)


def test_one_sdl_file_loaded_into_while_other_threads_find(tmp_path):
    """Loads and finds on one registry at once: each find gives what a finished
    load gives, or nothing before the first one, and a load is seen whole."""
    files = sorted(SDL_FIXTURES.glob("*.sdl"))
    loads = THREADS
    for n in range(loads):
        (tmp_path / str(n)).mkdir()
        for f in files:
            (tmp_path / str(n) / f.name).write_bytes(f.read_bytes())
    single = tessaly.SdlFile()
    single.load_directory(str(SDL_FIXTURES))
    per_load = len(single)
    names = sorted({d.name for d in single.descriptors()})
    expected = {name: repr(single.find(name, 0)) for name in names}
    expected_variables = {name: snapshot(single.find(name, 0).variables) for name in names}
    shared = tessaly.SdlFile()
    loaded = threading.Event()

    def loader(n: int) -> object:
        return shared.load_directory(str(tmp_path / str(n)))

    def finder(_: int) -> object:
        seen = []
        while True:
            done = loaded.is_set()
            size = len(shared)
            found = {name: shared.find(name, 0) for name in names}
            seen.append(size)
            for name, d in found.items():
                assert d is None or (repr(d) == expected[name] and snapshot(d.variables) == expected_variables[name])
            assert size % per_load == 0
            # A pickled copy is of the registry as one moment had it, loads whole.
            assert len(pickle.loads(pickle.dumps(shared))) % per_load == 0
            if done:
                return seen

    with ThreadPoolExecutor(THREADS * 2) as pool:
        finders = [pool.submit(finder, n) for n in range(THREADS)]
        counts = list(pool.map(loader, range(loads)))
        loaded.set()
        sizes = [f.result() for f in finders]
    assert counts == [per_load] * loads
    assert len(shared) == per_load * loads
    for seen in sizes:
        assert seen == sorted(seen) and seen[-1] == per_load * loads
    assert sorted(repr(d) for d in shared.descriptors()) == sorted([repr(d) for d in single.descriptors()] * loads)


class FindingHandler(logging.Handler):
    """Looks into the registry being loaded from within each of the load's records."""

    def __init__(self, sdl: tessaly.SdlFile) -> None:
        super().__init__(logging.DEBUG)
        self.sdl = sdl
        self.seen: list[tuple[str, int, str]] = []

    def handle(self, record: logging.LogRecord) -> bool:
        # Without the handler's lock: a load stuck in here must not stop logging.shutdown at exit.
        self.emit(record)
        return True

    def emit(self, record: logging.LogRecord) -> None:
        self.seen.append((record.levelname, len(self.sdl), repr(self.sdl.find("Door", 0))))


def test_a_logging_handler_may_use_the_registry_being_loaded(tmp_path):
    """No record is made with the registry's mutex held, so a handler may call
    into the same SdlFile; the load joins the registry after its last record."""
    (tmp_path / "a.sdl").write_text(DOOR, encoding="utf-8")
    (tmp_path / "b.sdl").write_bytes(b"\xff")
    sdl = tessaly.SdlFile()
    sdl.load_file(str(tmp_path / "a.sdl"))
    handler = FindingHandler(sdl)
    logger = logging.getLogger(SDL_LOGGER)
    old_level = logger.level
    logger.addHandler(handler)
    logger.setLevel(logging.INFO)
    counts: list[int] = []
    # Daemon threads joined with a limit: a deadlock fails the test instead of hanging the run.
    loads = [threading.Thread(target=lambda: counts.append(sdl.load_directory(str(tmp_path))), daemon=True)
             for _ in range(2)]  # fmt: skip
    try:
        for t in loads:
            t.start()
        for t in loads:
            t.join(timeout=30)
        assert not any(t.is_alive() for t in loads), "a load did not finish"
    finally:
        logger.removeHandler(handler)
        logger.setLevel(old_level)
    assert counts == [1, 1]
    assert len(sdl) == 3
    # Two records a load, each seeing the registry whole; the load that joins first made all of
    # its records before it joined, so they saw the registry as it was before both.
    assert sorted(level for level, _, _ in handler.seen) == ["INFO", "INFO", "WARNING", "WARNING"]
    assert {found for _, _, found in handler.seen} == {"SdlDescriptor('Door', v3, 1 vars)"}
    sizes = [size for _, size, _ in handler.seen]
    assert min(sizes) == 1 and max(sizes) <= 2


class Records(logging.Handler):
    """Every record, with the thread that made it; appends are atomic."""

    def __init__(self) -> None:
        super().__init__(logging.DEBUG)
        self.records: list[logging.LogRecord] = []

    def emit(self, record: logging.LogRecord) -> None:
        self.records.append(record)


def test_records_of_loads_without_the_lock_reach_logging_from_many_threads(tmp_path):
    dirs = []
    for n in range(THREADS * 2):
        d = tmp_path / f"dir{n}"
        d.mkdir()
        (d / "a.sdl").write_text(f"STATEDESC Door{n}\n{{\n VERSION {n + 1}\n}}\n", encoding="utf-8")
        (d / "broken.sdl").write_bytes(b"STATEDESC X\n}\n\xc3\x28")
        dirs.append(d)
    handler = Records()
    logger = logging.getLogger(SDL_LOGGER)
    old_level = logger.level
    logger.addHandler(handler)
    logger.setLevel(logging.INFO)
    try:

        def job(n: int) -> tuple[int, int]:
            return tessaly.SdlFile().load_directory(str(dirs[n])), threading.get_ident()

        results = run_all(job, len(dirs))
    finally:
        logger.removeHandler(handler)
        logger.setLevel(old_level)
    assert [count for count, _ in results] == [1] * len(dirs)
    for n, (_, thread) in enumerate(results):
        broken = dirs[n] / "broken.sdl"
        mine = [r for r in handler.records if r.getMessage().endswith((str(broken), str(dirs[n])))]
        # In the order of the call, on the thread that made it.
        assert [(r.levelname, r.getMessage()) for r in mine] == [
            ("WARNING", f'Failed to load "{broken}": Failed to read {broken}'),
            ("INFO", f"Loaded 1 SDL descriptors from {dirs[n]}"),
        ]
        assert {r.thread for r in mine} == {thread}
    assert len(handler.records) == 2 * len(dirs)


def page_set_fields(references: list[tessaly.Reference]) -> list[tuple[str, str]]:
    return [(r.source.name, r.field) for r in references]


def page_set_answers(pages: tessaly.PageSet) -> list:
    objects = [o for p in pages for o in p]
    return [
        [page_set_fields(pages.referrers(o)) for o in objects],
        [[(r.field, repr(r.key), r.external, r.decoded) for r in pages.references(o)] for o in objects],
        page_set_fields(pages.dangling()),
        [repr(pages.resolve(o.key)) for o in objects],
    ]


def test_one_page_set_shared_by_many_threads(tmp_path):
    problems = write_age(tmp_path, problems=True)
    expected = page_set_answers(tessaly.PageSet.load_age(problems.age_file))
    for _ in range(3):
        shared = tessaly.PageSet.load_age(problems.age_file)  # its index not built yet
        barrier = threading.Barrier(THREADS)

        def job(_, shared=shared, barrier=barrier):
            barrier.wait()
            return page_set_answers(shared)

        with ThreadPoolExecutor(THREADS) as pool:
            assert list(pool.map(job, range(THREADS))) == [expected] * THREADS


def test_a_set_that_finds_references_in_bytes_shared_by_many_threads():
    """The key tables are built before the index there (found keys resolve as they are found)."""
    pages = [sample_page(), drawables_page()]
    expected = page_set_answers(tessaly.PageSet([tessaly.PrpFile.from_bytes(p) for p in pages]))
    assert any("data[0x" in field for fields in expected[0] for _, field in fields)
    for _ in range(3):
        shared = tessaly.PageSet([tessaly.PrpFile.from_bytes(p) for p in pages])  # no tables, no index yet
        barrier = threading.Barrier(THREADS)

        def job(_, shared=shared, barrier=barrier):
            barrier.wait()
            return page_set_answers(shared)

        with ThreadPoolExecutor(THREADS) as pool:
            assert list(pool.map(job, range(THREADS))) == [expected] * THREADS


def test_page_sets_loaded_from_many_threads(tmp_path):
    clean, problems = write_age(tmp_path / "clean"), write_age(tmp_path / "problems", problems=True)
    expected = {a.folder: page_set_answers(tessaly.PageSet.load_directory(a.folder)) for a in (clean, problems)}
    with ThreadPoolExecutor(THREADS) as pool:
        folders = [clean.folder, problems.folder] * (THREADS // 2)
        results = list(pool.map(lambda f: page_set_answers(tessaly.PageSet.load_directory(f)), folders))
    assert results == [expected[f] for f in folders]


def test_one_install_shared_by_many_threads(tmp_path):
    """Threads that each read an install and threads that share one load its ages side by side, and their
    sets answer as those of one thread do, references into the other ages included."""
    root = write_install(tmp_path / "install", problems=True).root

    def answers(install: tessaly.Install) -> list:
        sets = [install.load_age(n) for n in range(len(install.ages))] + [install.load_unlisted()]
        return [[*page_set_answers(s), [r.elsewhere for p in s for o in p for r in s.references(o)]] for s in sets]

    expected = answers(tessaly.Install.load(root))
    assert any(any(part[-1]) for part in expected)  # some references resolve elsewhere
    shared = tessaly.Install.load(root)
    with ThreadPoolExecutor(THREADS) as pool:
        jobs = [(lambda: answers(shared)), (lambda: answers(tessaly.Install.load(root)))] * (THREADS // 2)
        assert list(pool.map(lambda job: job(), jobs)) == [expected] * THREADS
        whole = page_set_answers(tessaly.PageSet.load_install(root))
        assert (
            list(pool.map(lambda _: page_set_answers(tessaly.PageSet.load_install(root)), range(THREADS)))
            == [whole] * THREADS
        )


def test_pages_compared_from_many_threads():
    """A diff's pairs of pages compared at once by many threads, each call handing its pages' Python
    objects over in order while the kept threads (or, when another call has them, the caller) compare."""
    from tessaly_cli.diff.changes import ByteChange, Change, FieldChange

    def pages(version: int) -> list[tessaly.PrpFile]:
        made = []
        for p in range(12):
            objects = [Obj(f"W{p}_{i}", LAYER, water(opacity=0.5 if version and i % 9 == 0 else 1.0).encode(), i + 1)
                       for i in range(150)]  # fmt: skip
            objects += [Obj(f"R{p}_{i}", 0x0056, bytes([0x56, 0, version * (i % 7 == 0)]), i + 200) for i in range(50)]
            made.append(tessaly.PrpFile.from_bytes(build_page(objects, "Kalamos", f"Page{p}")))
        return made

    pairs = list(zip(pages(0), pages(1), strict=True))
    classes = (Change, FieldChange, ByteChange, ())

    def answers(_=None) -> list:
        found = tessaly.PrpFile._differences(pairs, classes)
        return [[item if type(item) is list else repr(item) for item in differing] for differing, _, _ in found]

    expected = answers()
    assert sum(len(run) for page in expected for run in page) == 12 * (17 + 8)
    assert run_all(answers, THREADS * 2) == [expected] * (THREADS * 2)
