#!/usr/bin/env python3
"""The memory of install-wide work: `tessaly check`, `extract` and `index` go through an install
one age at a time (tessaly.Install: every page's keys read from its key index alone, then one age's
pages at a time), so their peak resident memory should stay within the largest age's pages plus
256 MiB however large the install.

It writes a generated install of at least --gib GiB (default 2) under the system's temporary folder:
--ages ages of --pages pages each, every page holding textures of 256 KiB (most of its bytes) and
small objects, each age's scene objects naming objects of the age before it (references that
resolve elsewhere, as between the ages of a real install). It then runs the installed command on it
in a child process, one after the other: `check INSTALL`, `extract INSTALL OUT --raw`,
`extract INSTALL OUT --textures png` and `index INSTALL --db FILE`, and reports each one's peak
resident memory against that bound, and what the table of keys takes. The peak is the larger of the
child's own (getrusage) and the sum, polled every few milliseconds, of the proportional set sizes
of the child and every process it started (the index's forked workers share the pages' memory with
it, each counted once that way). With --whole it also loads the install as one set
(PageSet.load_install), for contrast. The install, the output folders and the database are deleted
at the end.

    .venv/bin/python bench/bench_install.py [--gib N] [--ages N] [--pages N] [--only NAME] [--whole]
                                                                                    (after ./dev example)

The script reports whether each figure meets its goal; it never fails because of a goal. It exits
non-zero only when a command fails (the check finds a problem, an extract or the index a failure),
because the install would then not be what it means to be.
"""

from __future__ import annotations

import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time
from pathlib import Path

import tessaly
from tessaly_testing import objects as ob
from tessaly_testing.objects import Ref
from tessaly_testing.pages import Obj, build_page

MIB = 1 << 20
SLACK = 256 * MIB
SIDE = 512  # a DXT5 texture of 512 x 512 and one level: 256 KiB
TEXTURE_BYTES = (SIDE // 4) ** 2 * 16
SMALL_OBJECTS = 1000  # per page, beside the textures' scene objects


def location(age: int, page: int) -> int:
    return ((age + 1) << 16) + page + 0x21


def page_objects(age: int, page: int, textures: int) -> list[Obj]:
    """A page of `textures` props (a scene object, a material, a layer and its texture) and small
    objects; each prop's scene object names the same prop of the age before, on its first page."""
    here = location(age, page)
    pixels = bytes(TEXTURE_BYTES)
    objects: list[Obj] = []

    def add(name: str, class_type: int, data: bytes) -> None:
        objects.append(Obj(name, class_type, data, object_id=len(objects) + 1))

    def ref(name: str, class_type: int, offset: int = 0) -> Ref:
        return Ref(name, class_type, len(objects) + 1 + offset, location_sequence=here)

    for t in range(textures):
        name = f"Prop_{age:02d}_{page:02d}_{t:04d}"
        before = Ref(f"Prop_{age - 1:02d}_00_{t:04d}", ob.SCENE_OBJECT, 4 * t + 1, location(age - 1, 0))
        scene = ob.SceneObject(ref(name, ob.SCENE_OBJECT), modifiers=[before] if age and page == 0 else [])
        add(name, ob.SCENE_OBJECT, scene.encode())
        add(f"{name}_Mat", ob.MATERIAL, ob.Material(ref(f"{name}_Mat", ob.MATERIAL), [ref(name, ob.LAYER, 1)]).encode())
        add(name, ob.LAYER, ob.Layer(ref(name, ob.LAYER), texture=ref(f"{name}*1#0.hsm", ob.MIPMAP, 1)).encode())
        texture = ob.Mipmap(ref(f"{name}*1#0.hsm", ob.MIPMAP), width=SIDE, height=SIDE, levels=1, pixels=pixels)
        add(f"{name}*1#0.hsm", ob.MIPMAP, texture.encode())
    for n in range(SMALL_OBJECTS):
        add(f"Detail_{age:02d}_{page:02d}_{n:05d}", ob.DRAW_INTERFACE, ob.u16(ob.DRAW_INTERFACE) + bytes(60))
    return objects


def write_install(root: Path, ages: int, pages: int, gib: float) -> tuple[int, int]:
    """Writes the install; its size and the size of its largest age's pages, in bytes."""
    dat = root / "Dat"
    dat.mkdir(parents=True)
    textures = max(1, int(gib * (1 << 30) / (ages * pages * TEXTURE_BYTES)) + 1)
    total = largest = 0
    for a in range(ages):
        age_name = f"Bench{a:02d}"
        lines = ["DayLength=24", "MaxCapacity=10", f"SequencePrefix={a + 1}"]
        age_bytes = 0
        for p in range(pages):
            data = build_page(page_objects(a, p, textures), age_name, f"Page{p:02d}", sequence_number=location(a, p))
            (dat / f"{age_name}_District_Page{p:02d}.prp").write_bytes(data)
            lines.append(f"Page=Page{p:02d},{p}")
            age_bytes += len(data)
        (dat / f"{age_name}.age").write_text("\n".join(lines) + "\n")
        total += age_bytes
        largest = max(largest, age_bytes)
    return total, largest


def descendants(pid: int) -> list[int]:
    """`pid` and every process below it, as /proc lists them now."""
    found, todo = [], [pid]
    while todo:
        parent = todo.pop()
        found.append(parent)
        try:
            for task in os.listdir(f"/proc/{parent}/task"):
                with open(f"/proc/{parent}/task/{task}/children") as f:
                    todo += [int(child) for child in f.read().split()]
        except OSError:
            pass
    return found


def pss(pid: int) -> int:
    """The proportional set size of a process in bytes (0 once it is gone)."""
    try:
        with open(f"/proc/{pid}/smaps_rollup") as f:
            for line in f:
                if line.startswith("Pss:"):
                    return int(line.split()[1]) * 1024
    except (OSError, ValueError):
        pass
    return 0


def peak_of(command: list[str]) -> tuple[int, int, float]:
    """The exit status, peak resident memory in bytes and time of a child process and the processes
    it starts (their proportional sizes summed, polled; or the child's own peak, if larger)."""
    start = time.perf_counter()
    child = subprocess.Popen(command, stdout=subprocess.DEVNULL)
    polled = 0
    stop = threading.Event()

    def poll() -> None:
        nonlocal polled
        while not stop.wait(0.02):
            polled = max(polled, sum(pss(pid) for pid in descendants(child.pid)))

    poller = threading.Thread(target=poll, daemon=True)
    poller.start()
    _, status, usage = os.wait4(child.pid, 0)
    stop.set()
    poller.join()
    child.returncode = os.waitstatus_to_exitcode(status)
    return child.returncode, max(polled, usage.ru_maxrss * 1024), time.perf_counter() - start


def commands(root: Path) -> dict[str, tuple[list[str], list[Path]]]:
    """Each command measured, by name: its arguments and what it writes (removed after it)."""
    out, db = root.with_name(root.name + "-out"), root.with_name(root.name + ".sqlite")
    return {
        "check": (["check", str(root)], []),
        "extract --raw": (["extract", str(root), str(out), "--raw", "--quiet"], [out]),
        "extract --textures png": (["extract", str(root), str(out), "--textures", "png", "--quiet"], [out]),
        "index --db": (["index", str(root), "--db", str(db)], [db]),
    }


def remove(paths: list[Path]) -> None:
    for path in paths:
        if path.is_dir():
            shutil.rmtree(path, ignore_errors=True)
        else:
            path.unlink(missing_ok=True)


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--gib", type=float, default=2.0, help="the install's size (default 2)")
    parser.add_argument("--ages", type=int, default=10)
    parser.add_argument("--pages", type=int, default=4, help="pages per age")
    parser.add_argument("--only", action="append", metavar="NAME", help="measure only this command (repeatable: "
                        "check, 'extract --raw', 'extract --textures png', 'index --db')")  # fmt: skip
    parser.add_argument("--whole", action="store_true", help="also load it as one set, for contrast")
    args = parser.parse_args()
    command = str(Path(sys.executable).parent / "tessaly")
    root = Path(tempfile.mkdtemp(prefix="tessaly-bench-install-"))
    measured = commands(root)
    failed = []
    try:
        start = time.perf_counter()
        total, largest = write_install(root, args.ages, args.pages, args.gib)
        print(f"install: {args.ages} ages of {args.pages} pages, {total / MIB:,.0f} MiB "
              f"(largest age {largest / MIB:,.0f} MiB), written in {time.perf_counter() - start:.1f} s")  # fmt: skip
        keys, table = tessaly.Install.load(root)._key_table_size()
        print(f"table of keys: {keys:,} keys in {table / MIB:.1f} MiB")
        bound = largest + SLACK
        print(f"bound (largest age + 256 MiB): {bound / MIB:,.0f} MiB\n")
        print(f"{'command':<34}{'peak':>10}{'time':>9}{'to spare':>11}  goal")
        for name, (arguments, written) in measured.items():
            if args.only and name not in args.only:
                continue
            code, peak, seconds = peak_of([command, *arguments])
            remove(written)
            verdict = "meets" if peak <= bound else "MISSES"
            print(f"{'tessaly ' + name:<34}{peak / MIB:>6,.0f} MiB{seconds:>7.1f} s{(bound - peak) / MIB:>7,.0f} MiB"
                  f"  {verdict}")  # fmt: skip
            if code != 0:
                failed.append(name)
        if args.whole:
            script = "import sys, tessaly; tessaly.PageSet.load_install(sys.argv[1])._index_size()"
            _, whole, seconds = peak_of([sys.executable, "-c", script, str(root)])
            print(f"for contrast, the install as one set: peak resident {whole / MIB:,.0f} MiB in {seconds:.1f} s")
        for name in failed:
            print(f"tessaly {name} failed on the generated install", file=sys.stderr)
        return 1 if failed else 0
    finally:
        shutil.rmtree(root, ignore_errors=True)
        for _, written in measured.values():
            remove(written)


if __name__ == "__main__":
    raise SystemExit(main())
