"""One run of the index into SQLite: each PATH's sets gone through age by age (`page_sets.each_age`), each
file taken as unchanged, copied from another label or read anew, and the references resolved at the end.

A file whose size and modification time (ns) are those indexed is unchanged and not read again (with
`verify`, its bytes are hashed instead). A PATH whose files and folders all look as indexed is not loaded
at all: the folders' modification times say that no file was added, removed or renamed in them."""

from __future__ import annotations

import os
from collections.abc import Callable, Iterator
from dataclasses import dataclass, field

import tessaly
from tessaly_cli import page_sets
from tessaly_cli.errors import InputError, message_of
from tessaly_cli.index.build import BuildItem, build_rows, cores
from tessaly_cli.index.changes import page_change
from tessaly_cli.index.rows import FileStat, Rows, file_sha256, found_rows, stat_of
from tessaly_cli.index.store import KnownFile, Store


@dataclass
class IndexCounts:
    """What a run did with each file: read anew (the failed ones included), kept as they were (or taken
    from another label with the same bytes), removed, failed."""

    read: int = 0
    kept: int = 0
    removed: int = 0
    failed: int = 0
    failures: list[tuple[str, str]] = field(default_factory=list, repr=False)  # (path, message) read this run

    def as_json(self) -> dict[str, int]:
        return {"read": self.read, "kept": self.kept, "removed": self.removed, "failed": self.failed}


Progress = Callable[[int, int], None]  # (files done, files to do) as the run goes


def _mtime(path: str) -> int | None:
    try:
        return os.stat(path).st_mtime_ns
    except OSError:
        return None


def _same(stat: FileStat, known: KnownFile) -> bool:
    return stat.kind == known.kind and stat.size == known.size and stat.mtime_ns == known.mtime_ns


@dataclass
class SetFile:
    """A file of a loaded set: its path as loaded, its kind, and its page or why it failed to load."""

    path: str
    kind: str
    page: tessaly.PrpFile | None = None
    error: str | None = None
    age: tessaly.AgeFile | None = None  # an .age file's settings


def set_files(loaded: page_sets.LoadedSet) -> list[SetFile]:
    files = []
    if loaded.age_path is not None:
        files.append(SetFile(loaded.age_path, "age", age=loaded.pages.age))
    files += [SetFile(path, "page", page) for path, page in zip(loaded.paths, loaded.pages.pages, strict=True)]
    files += [SetFile(path, "page", error=message_of(err)) for path, err in loaded.failures]
    return files


@dataclass
class Run:
    store: Store
    label: str | None
    verify: bool
    workers: int
    progress: Progress | None = None
    message: Callable[[str], None] = lambda text: None
    counts: IndexCounts = field(default_factory=IndexCounts)
    changed_locations: set[int] = field(default_factory=set)
    changed: bool = False
    # Whether the label's keys changed (a page added, removed, or read with other keys), and the files
    # whose rows this run built: a found reference of a kept file may name a key that came or went.
    keys_changed: bool = False
    built: set[int] = field(default_factory=set)
    # During `refind_found`: the kept files whose found references are found again.
    refind: set[int] = field(default_factory=set)

    def __post_init__(self) -> None:
        self.file_id, self.page_id, self.row = self.store.next_ids()
        self.first_new_row = self.row

    # ---- PATHs

    def root(self, root: str) -> None:
        """A folder, .age file or install: its sets, its removed files, its folders' times."""
        known = self.store.known_files(self.label, root)
        if not self.verify and known and self._unchanged(root, known):
            self.counts.kept += len(known)
            return
        base = root if os.path.isdir(root) else os.path.dirname(root)
        seen: set[str] = set()
        folders = {base}
        install = page_sets.open_install(root) if page_sets.is_install(root) else None
        sets = self._sets(root) if install is None else self._install_sets(install, base, known, seen)
        for loaded, files in sets:
            for warning in loaded.warnings:
                self.message(warning)
            folders.update(os.path.dirname(f.path) for f in files)
            self._index_set(root, base, loaded, files, known, seen, alone=False)
            del loaded, files  # the files hold their pages: let go of them before the next set loads
        if install is not None:
            folders.add(install.dat)
        extra = folder_ages(root, seen, base) + sdl_files(install)
        if extra:
            folders.update(os.path.dirname(f.path) for f in extra)
            self._index_set(root, base, page_sets.LoadedSet(tessaly.PageSet([]), [], []), extra, known, seen, False)
        for path in sorted(known.keys() - seen):
            self._remove(known[path])
        self.store.set_folders(self.label, root, {os.path.relpath(f, base): _mtime(f) for f in folders})

    def loose(self, paths: list[str]) -> None:
        """Page files given one by one: one set, each file its own root."""
        known = {p: self.store.known_files(self.label, p) for p in paths}
        if not self.verify and all(k and self._unchanged(p, k) for p, k in known.items()):
            self.counts.kept += len(paths)
            return
        loaded = page_sets.load_page_files(paths)
        for warning in loaded.warnings:
            self.message(warning)
        for file in set_files(loaded):
            root = os.path.abspath(file.path)
            self._index_set(root, root, loaded, [file], known.get(root, {}), set(), alone=True)

    # ---- found references of kept files

    def refind_found(self, roots: list[str], loose: list[str]) -> None:
        """When the label's keys changed, the found references of its kept pages holding objects without a
        view are found again (a run of their bytes names a key only while that key exists): their sets
        loaded again, their other rows left as they are, nothing counted or reported."""
        if not self.keys_changed or not self.store.file_ids(self.label) - self.built:  # none kept (a new index)
            return
        self.refind = self.store.viewless_files(self.label) - self.built
        if not self.refind:
            return
        for root in roots:
            known = self.store.known_files(self.label, root)
            if any(f.file_id in self.refind for f in known.values()):
                self._refind_root(root, known)
        if loose:
            known_of = {p: self.store.known_files(self.label, p) for p in loose}
            loaded = page_sets.load_page_files(loose)
            for file in set_files(loaded):
                self._refind_set(loaded, [file], None, known_of.get(os.path.abspath(file.path), {}))

    def _refind_root(self, root: str, known: dict[str, KnownFile]) -> None:
        base = root if os.path.isdir(root) else os.path.dirname(root)
        if not page_sets.is_install(root):
            for loaded, files in self._sets(root):
                self._refind_set(loaded, files, base, known)
            return
        install = page_sets.open_install(root)
        for n in [*range(len(install.age_paths)), None]:
            paths = install_files(install, n)
            if paths is not None and not any(
                getattr(known.get(os.path.relpath(p, base)), "file_id", None) in self.refind for p in paths
            ):
                continue
            loaded = page_sets.install_set(install, n)
            self._refind_set(loaded, set_files(loaded), base, known)
            loaded.release()

    def _refind_set(
        self, loaded: page_sets.LoadedSet, files: list[SetFile], base: str | None, known: dict[str, KnownFile]
    ) -> None:  # fmt: skip
        """The found references of the set's files of `refind`; `base` None: files given one by one."""
        for file in files:
            kept = known.get(os.path.basename(file.path) if base is None else os.path.relpath(file.path, base))
            if file.page is None or kept is None or kept.file_id not in self.refind:
                continue
            span = self.store.page_span(kept.file_id)
            if span is not None and len(file.page) == span[2] - span[1] + 1:  # its bytes are as indexed
                self.store.refound(span[1:], found_rows(loaded.pages, file.page, span[1]))

    def _sets(self, root: str) -> Iterator[tuple[page_sets.LoadedSet, list[SetFile]]]:
        """The sets of a PATH with their files; an .age file that cannot be read is a failed file alone."""
        try:
            for loaded in page_sets.each_age(root):
                yield loaded, set_files(loaded)
        except InputError as err:
            if not page_sets.is_age_file(root):
                raise
            yield page_sets.LoadedSet(tessaly.PageSet([]), [], []), [SetFile(root, "age", error=str(err))]

    def _install_sets(
        self, install: tessaly.Install, base: str, known: dict[str, KnownFile], seen: set[str]
    ) -> Iterator[tuple[page_sets.LoadedSet, list[SetFile]]]:
        """An install's sets, age by age, each loaded only when one of the files it would be loaded
        from is not as indexed: a page changed in one age loads that age alone."""
        for n in [*range(len(install.age_paths)), None]:
            if not self.verify and self._files_unchanged(install_files(install, n), base, known, seen):
                continue
            loaded = page_sets.install_set(install, n)
            yield loaded, set_files(loaded)
            loaded.release()

    def _files_unchanged(
        self, paths: list[str] | None, base: str, known: dict[str, KnownFile], seen: set[str]
    ) -> bool:  # fmt: skip
        """Whether each file is as indexed; if so they are kept."""
        if paths is None:
            return False
        relative = list(dict.fromkeys(os.path.relpath(p, base) for p in paths))
        for path in relative:
            file = known.get(path)
            if file is None or not _same(stat_of(self.label, base, os.path.join(base, path), file.kind, False), file):
                return False
        seen.update(relative)
        self.counts.kept += len(relative)
        return True

    def _unchanged(self, root: str, known: dict[str, KnownFile]) -> bool:
        base = root if os.path.isdir(root) else os.path.dirname(root)
        for path, file in known.items():
            full = root if path == os.path.basename(root) and not os.path.isdir(root) else os.path.join(base, path)
            if not _same(stat_of(self.label, root, full, file.kind, False), file):
                return False
        for path, mtime in self.store.folders(self.label, root).items():
            if _mtime(os.path.normpath(os.path.join(base, path))) != mtime:
                return False
        return True

    # ---- files

    def _index_set(
        self, root: str, base: str, loaded: page_sets.LoadedSet, files: list[SetFile], known: dict[str, KnownFile],
        seen: set[str], alone: bool,
    ) -> None:  # fmt: skip
        todo: list[BuildItem] = []
        for file in files:
            stat = stat_of(self.label, root, file.path, file.kind, alone)
            if not alone:
                stat.path = os.path.relpath(file.path, base)
            seen.add(stat.path)
            item = self._decide(file, stat, known.get(stat.path))
            if item is not None:
                todo.append(item)
        if not todo:
            return
        self.changed = True
        for item in todo:
            if item.replaces is not None:
                item.page_id, item.first_row, _ = item.replaces
                self.built.add(item.file_id)  # its objects without a view built again: their found references too
                continue
            if item.file.page is not None:
                self.changed_locations.add(item.file.page.header.sequence_number)
            item.file_id, self.file_id = self.file_id, self.file_id + 1
            self.built.add(item.file_id)
            if item.file.page is not None:
                item.page_id, self.page_id = self.page_id, self.page_id + 1
                item.first_row, self.row = self.row, self.row + len(item.file.page)
        for rows, done in build_rows(loaded.pages, todo, self.workers):
            item = todo[done - 1]
            if item.replaces is None:
                self.store.write(rows)
            else:
                assert isinstance(rows, Rows)  # rows written over old ones come back as rows
                assert item.change is not None
                self.store.replace(item.file_id, item.page_id, item.change.runs, rows)
            self._advance(done)
        self.counts.read += len(todo)
        failures = [(item.file.path, item.file.error) for item in todo if item.file.error is not None]
        self.counts.failed += len(failures)
        self.counts.failures += failures

    def _decide(self, file: SetFile, stat: FileStat, known: KnownFile | None) -> BuildItem | None:
        """Kept as indexed, taken from another label, or to be read: the item to build, else None."""
        if known is not None and not self.verify and _same(stat, known):
            self.counts.kept += 1
            return None
        sha = file_sha256(file.path)
        if known is not None and sha is not None and sha == known.sha256 and stat.kind == known.kind:
            self.store.touch(known.file_id, stat)
            self.counts.kept += 1
            return None
        source = self.store.same_content(self.label, sha, stat.kind)
        if known is not None:
            self.changed = True
            span = self.store.page_span(known.file_id) if source is None and file.page is not None else None
            if span is not None and file.page is not None and len(file.page) <= span[2] - span[1] + 1:
                return self._replace(file, stat, sha, known.file_id, span)  # fits where the old rows are
            self.keys_changed = self.keys_changed or self._keys_differ(known.file_id, file.page)
            self.changed_locations |= self.store.delete_file(known.file_id)
        if source is not None:
            self._copy(source, stat)
            self.counts.kept += 1
            return None
        self.keys_changed = self.keys_changed or (known is None and file.page is not None)  # a page added
        return BuildItem(file, stat, sha)

    def _replace(self, file: SetFile, stat: FileStat, sha: str | None, file_id: int, span: tuple[int, int, int]
                 ) -> BuildItem:  # fmt: skip
        """A changed page written over its old rows: only its changed objects built again; the targets into
        its location resolved anew only if a row of it holds another key than before."""
        assert file.page is not None
        change = page_change(self.store, file.page, span[0], span[1:])
        self.keys_changed = self.keys_changed or change.keys_differ
        if change.keys_moved:
            self.changed_locations |= self.store.locations_of(file_id)
            self.changed_locations.add(file.page.header.sequence_number)
        return BuildItem(file, stat, sha, file_id, replaces=span, change=change)

    def _keys_differ(self, file_id: int, page: tessaly.PrpFile | None) -> bool:
        """Whether a changed file's page has other keys than those indexed of it."""
        location = None if page is None else page.header.sequence_number
        return {(location, o.class_type, o.object_id, o.name) for o in page or ()} != self.store.keys_of(file_id)

    def _copy(self, source: int, stat: FileStat) -> None:
        self.changed = True
        file_id, self.file_id = self.file_id, self.file_id + 1
        self.changed_locations |= self.store.locations_of(source)
        self.page_id, self.row = self.store.copy_file(source, file_id, self.page_id, self.row, stat)

    def _remove(self, known: KnownFile) -> None:
        self.changed = True
        self.keys_changed = self.keys_changed or known.kind == "page"
        self.changed_locations |= self.store.delete_file(known.file_id)
        self.counts.removed += 1

    def _advance(self, done: int) -> None:
        if self.progress is not None:
            self.progress(done, 0)

    def finish(self) -> None:
        if self.changed:
            self.store.resolve(self.label, self.changed_locations, self.first_new_row)
        self.store.index_rows()


def folder_ages(root: str, seen: set[str], base: str) -> list[SetFile]:
    """The .age files of a folder that no set of it was loaded by, each with its settings alone."""
    if not os.path.isdir(root):
        return []
    files = []
    for name in sorted(os.listdir(root)):
        path = os.path.join(root, name)
        if not page_sets.is_age_file(path) or os.path.relpath(path, base) in seen:
            continue
        try:
            files.append(SetFile(path, "age", age=tessaly.AgeFile.load(path)))
        except OSError as err:
            files.append(SetFile(path, "age", error=message_of(err)))
    return files


def install_files(install: tessaly.Install, n: int | None) -> list[str] | None:
    """The files the install's set `n` (None: its unlisted pages) loads when each has the name its .age
    file gives it; None when a listed name is no file name."""
    if n is None:
        return list(install.unlisted)
    age = install.ages[n]
    names = [age.prp_filename(entry.name) for entry in age.pages]
    if any(name is None for name in names):
        return None
    return [install.age_paths[n], *(os.path.join(install.dat, name) for name in names if name is not None)]


def sdl_files(install: object | None) -> list[SetFile]:
    """The .sdl files of an install's sdl folder, in name order."""
    folder = getattr(install, "sdl", None)
    if folder is None:
        return []
    names = sorted((n for n in os.listdir(folder) if n.lower().endswith(".sdl")), key=os.fsencode)
    return [SetFile(os.path.join(folder, n), "sdl") for n in names if os.path.isfile(os.path.join(folder, n))]


def group_paths(paths: list[str]) -> tuple[list[str], list[str]]:
    """The PATHs taken as sets of their own (folders, .age files, installs) and the page files given
    one by one, each as an absolute path, in the order given, without repeats."""
    roots: list[str] = []
    loose: list[str] = []
    for path in dict.fromkeys(os.path.abspath(p) for p in paths):
        (roots if os.path.isdir(path) or page_sets.is_age_file(path) else loose).append(path)
    return roots, loose


def run_index(
    paths: list[str], db: str, label: str | None, *, verify: bool = False, workers: int | None = None,
    message: Callable[[str], None] = lambda text: None, progress: Progress | None = None,
) -> IndexCounts:  # fmt: skip
    roots, loose = group_paths(paths)
    store = Store(db)
    try:
        with store.transaction():
            store.prepare(message)
            run = Run(store, label, verify, workers or cores(), progress, message)
            for root in roots:
                run.root(root)
            if loose:
                run.loose(loose)
            run.refind_found(roots, loose)
            run.finish()
    finally:
        store.close()
    return run.counts
