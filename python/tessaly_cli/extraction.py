"""The work of `tessaly extract`: where each selected object's files go, and making and writing
them.

A set is taken in two steps: first, in order, every selected object is given its folder and file
stem (names depend on the order, so they are handed out on one thread); then the objects are
worked through, each object's files written atomically, and the rows of the manifest and the
failures gathered back in the same order. The objects whose work mostly runs without the
interpreter lock (the module's copies, Pillow's conversion, hashlib, the system's writes of large
files) go to a pool of threads; the others run on the calling thread meanwhile (see `run_jobs`)."""

from __future__ import annotations

import functools
import hashlib
import json
from collections.abc import Callable, Iterator
from concurrent.futures import Executor
from dataclasses import dataclass

import tessaly
from tessaly_cli.atomic_files import Folders, NewFiles, store, temporary_name
from tessaly_cli.manifest import Row, utf8
from tessaly_cli.output import hex_id
from tessaly_cli.safe_names import UniqueNames, safe_name
from tessaly_cli.viewer.shapes import shape_of, to_glb, to_obj
from tessaly_display.attributes import json_document, message_of
from tessaly_display.textures import png_of_dds

SUFFIXES = {"raw": ".bin", "dds": ".dds", "png": ".png", "glb": ".glb", "obj": ".obj", "view": ".json"}
TEXTURE_FORMATS = ("dds", "png")
MESH_FORMATS = ("glb", "obj")
# A batch of heavy jobs, the pool's unit of work: this many objects or bytes, whichever comes first
# (small enough that a set of a few large textures still keeps every thread busy).
BATCH_OBJECTS = 8
BATCH_BYTES = 1 << 20
# From this size on the module copies an object's bytes without the interpreter lock, as hashlib
# hashes them and the system writes them.
HEAVY_BYTES = 64 << 10
# The most folders whose small new files are written at once (each folder's files by one thread).
WRITERS = 4
# Light jobs are told of to the progress bar this many at a time.
LIGHT_BATCH = 256


@dataclass(frozen=True)
class Wanted:
    """What to write of each selected object; a format list in the order the formats are written."""

    raw: bool = False
    textures: tuple[str, ...] = ()
    meshes: tuple[str, ...] = ()
    views: bool = False


@dataclass
class Failure:
    """An object whose files of some kinds could not be made or written."""

    age: str
    page: str
    class_name: str
    object_id: int
    name: str
    kinds: list[str]
    error: str

    def as_dict(self) -> dict[str, object]:
        return dict(self.__dict__)


# Where an object comes from, as the manifest and failures name it: the age and page names of its page's
# header, its class name, object id and name (read once: the module makes each anew when asked).
Source = tuple[str, str, str, int, str]


@dataclass
class Job:
    """One selected object and where its files go."""

    obj: tessaly.PrpObject
    source: Source
    folder: str  # relative to the output folder, "/"-separated
    stem: str


class Done:
    """What a job gave: the manifest's rows, each with whether its file was kept, and failures
    (a plain class: one is made for each object, and a dataclass's defaults cost more)."""

    __slots__ = ("rows", "failures")

    def __init__(self) -> None:
        self.rows: list[tuple[Row, bool]] = []
        self.failures: list[Failure] = []


class Writes:
    """Small new files handed, a folder's at a time, to the module's writer threads (`NewFiles`),
    each with the place its row and failure take in its job's Done; their rows and failures hold
    once settled. A job's files all lie in its folder, and the jobs of a folder come one after the
    other: a folder is handed over once the next file lies elsewhere (a folder whose jobs came apart
    would be handed over in parts, each written whole all the same)."""

    def __init__(self, new_files: NewFiles) -> None:
        self.new_files = new_files
        self.folder = ""
        self.files: list[tuple[str, str, bytes]] = []  # the folder's, not yet handed over
        self.places: list[tuple[Done, int, int, Source, str]] = []  # each file's done, row, failure, source, kind

    def add(self, folder: str, name: str, data: bytes, done: Done, source: Source, kind: str) -> None:
        if folder != self.folder:
            self.hand_over()
            self.folder = folder
        self.files.append((name, temporary_name(name), data))
        self.places.append((done, len(done.rows), len(done.failures), source, kind))

    def hand_over(self) -> None:
        if self.files:
            self.new_files.add(self.folder, self.files)
            self.files = []

    def settle(self) -> int:
        """Waits until every file is written; each failed file's row is taken out and its failure
        put where a write that failed at once would have put it (the latest first, so that the
        earlier places still hold). Returns how many failed."""
        self.hand_over()
        failed = self.new_files.wait()
        for index, err in reversed(failed):
            done, row, at, source, kind = self.places[index]
            del done.rows[row]
            done.failures.insert(at, Failure(*source, [kind], message_of(err)))
        self.places = []
        return len(failed)


def view_name(obj: tessaly.PrpObject) -> str | None:
    return tessaly.VIEW_CLASSES.get(obj.class_type)


class Layout:
    """Folders and file stems: `<class>/<name>` for a page alone, `<age>/<page>/<class>/<name>` for a
    set, each part a safe name unique in its folder (by the page header's age and page names)."""

    def __init__(self, prefixed: bool) -> None:
        self.prefixed = prefixed
        self._age_names = UniqueNames()
        self._ages: dict[str, str] = {}
        self._pages: dict[str, UniqueNames] = {}
        self._stems: dict[str, UniqueNames] = {}

    def page_folder(self, page: tessaly.PrpFile) -> str:
        """The folder of a page's objects (taken anew for each page, so each is given once)."""
        if not self.prefixed:
            return ""
        age = self._ages.get(page.age_name)
        if age is None:
            age = self._ages[page.age_name] = self._age_names.take(page.age_name)
        return f"{age}/{self._pages.setdefault(age, UniqueNames()).take(page.page_name)}/"

    def class_place(self, prefix: str, class_type: int) -> tuple[str, Callable[[str], str]]:
        """The folder of a class's objects below `prefix`, and what gives each object's stem there."""
        folder = prefix + class_folder(class_type)
        stems = self._stems.get(folder)
        if stems is None:
            stems = self._stems[folder] = UniqueNames()
        return folder, stems.take


@functools.cache
def class_folder(class_type: int) -> str:
    return safe_name(tessaly.CLASS_NAMES.get(class_type) or hex_id(class_type))


Advance = Callable[[int, int, int, int], None]


class Extractor:
    """Makes and writes the files of jobs into one output folder."""

    def __init__(self, folders: Folders, wanted: Wanted, threads: int = 1) -> None:
        self.folders = folders
        self.wanted = wanted
        # Small new files written on threads of the module's own, but with one thread in all.
        self.new_files = NewFiles(min(WRITERS, threads)) if threads > 1 else None

    def writes(self) -> Writes | None:
        """Where a set's small new files go to be written while it is worked through; None: each
        is written at once."""
        return None if self.new_files is None else Writes(self.new_files)

    def heavy(self, job: Job) -> bool:
        """Whether most of the job's work lets go of the interpreter lock, so that it gains from a thread."""
        if job.obj.data_len >= HEAVY_BYTES:
            return True
        return "png" in self.wanted.textures and view_name(job.obj) == tessaly.Mipmap.__name__

    def batch(self, jobs: list[Job], writes: Writes | None = None) -> list[Done]:
        return [self.extract(job, writes) for job in jobs]

    def extract(self, job: Job, writes: Writes | None = None) -> Done:
        return ObjectWork(self, job, writes).run()


class ObjectWork:
    """The files of one job's object. A step that fails (a decoder, Pillow, the file system; any
    Exception) is a Failure of the kinds of file it would have given; the other steps go on."""

    def __init__(self, extractor: Extractor, job: Job, writes: Writes | None = None) -> None:
        self.folders, self.wanted, self.job = extractor.folders, extractor.wanted, job
        self.writes = writes  # where small new files go to be written later; None: written at once
        self.done = Done()

    def run(self) -> Done:
        obj, wanted = self.job.obj, self.wanted
        if wanted.raw:
            try:
                self.put("raw", raw_bytes(obj))
            except Exception as err:
                self.fail(["raw"], err)
        if wanted.textures and view_name(obj) == tessaly.Mipmap.__name__:
            self.textures()
        if wanted.meshes and view_name(obj) == tessaly.PhysicalData.__name__:
            self.meshes()
        if wanted.views:
            try:
                self.put("view", view_bytes(obj))
            except Exception as err:
                self.fail(["view"], err)
        return self.done

    def fail(self, kinds: list[str], err: Exception) -> None:
        self.done.failures.append(Failure(*self.job.source, kinds, message_of(err)))

    def put(self, kind: str, data: bytes) -> None:
        job = self.job
        name = job.stem + SUFFIXES[kind]
        folder, fresh = self.folders.target(job.folder, name)
        if fresh and self.writes is not None and len(data) < HEAVY_BYTES:
            self.writes.add(folder, name, data, self.done, job.source, kind)
            kept = False
        else:
            kept = store(folder, name, data, fresh)
        digest = hashlib.sha256(data).hexdigest()
        row = Row(f"{job.folder}/{name}", *job.source, kind, len(data), digest)
        self.done.rows.append((row, kept))

    def textures(self) -> None:
        try:
            view = self.job.obj.view()
            assert isinstance(view, tessaly.Mipmap)  # textures are asked of mipmaps only
            dds = view.to_dds()
        except Exception as err:  # the texture does not decode, or has no DDS form
            self.fail(list(self.wanted.textures), err)
            return
        for kind in self.wanted.textures:
            try:
                self.put(kind, dds if kind == "dds" else png_of_dds(dds))
            except Exception as err:
                self.fail([kind], err)

    def meshes(self) -> None:
        try:
            view = self.job.obj.view()
            assert isinstance(view, tessaly.PhysicalData)  # meshes are asked of physicals only
            shape = shape_of(view)
        except Exception as err:
            self.fail(list(self.wanted.meshes), err)
            return
        if shape is None:  # a box or a sphere: no mesh to write
            return
        for kind in self.wanted.meshes:
            try:
                self.put(kind, (to_glb if kind == "glb" else to_obj)(shape, self.job.source[4]))
            except Exception as err:
                self.fail([kind], err)


def raw_bytes(obj: tessaly.PrpObject) -> bytes:
    data = obj.data
    if data is None:
        raise ValueError("the object's bytes lie outside the page")
    return data


def view_bytes(obj: tessaly.PrpObject) -> bytes:
    """The object's entry of `show --json`, as that command writes it; a view that does not
    decode raises its error."""
    view = obj.view()
    return utf8(json.dumps(json_document(obj, view, None), indent=2, ensure_ascii=False) + "\n")


def batches(jobs: list[tuple[int, Job]], most: int = BATCH_OBJECTS) -> Iterator[list[tuple[int, Job]]]:
    batch: list[tuple[int, Job]] = []
    size = 0
    for numbered in jobs:
        batch.append(numbered)
        size += numbered[1].obj.data_len
        if len(batch) >= most or size >= BATCH_BYTES:
            yield batch
            batch, size = [], 0
    if batch:
        yield batch


def run_jobs(
    pool: Executor, extractor: Extractor, jobs: list[Job], advance: Advance, writes: Writes | None = None
) -> list[Done]:
    """What each of `jobs` gave, in their order. The jobs whose work mostly runs without the
    interpreter lock (converting a texture to PNG; copying, hashing and writing a large object) go
    to the pool in small batches; the rest run on this thread meanwhile, their small new files put
    in `writes` where one is given (written on the module's threads; its rows and failures hold once
    the caller has settled it). `advance(objects, bytes, written, kept)` is told of each batch as it
    is done."""
    heavy: list[tuple[int, Job]] = []
    light: list[tuple[int, Job]] = []
    for numbered in enumerate(jobs):
        (heavy if extractor.heavy(numbered[1]) else light).append(numbered)
    futures = [(part, pool.submit(extractor.batch, [job for _, job in part])) for part in batches(heavy)]
    results: list[Done | None] = [None] * len(jobs)

    def gathered(part: list[tuple[int, Job]], done: list[Done]) -> None:
        for (n, _), result in zip(part, done, strict=True):
            results[n] = result
        kept = sum(k for result in done for _, k in result.rows)
        advance(len(part), sum(job.obj.data_len for _, job in part), sum(len(r.rows) for r in done) - kept, kept)

    for part in batches(light, LIGHT_BATCH):
        gathered(part, extractor.batch([job for _, job in part], writes))
    for part, future in futures:
        gathered(part, future.result())
    return [result for result in results if result is not None]
