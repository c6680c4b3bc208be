#!/usr/bin/env python3
"""The memory of install-wide work: `tessaly check INSTALL` goes through an install one age at a
time (tessaly.Install: every page's keys read from its key index alone, then one age's pages at a
time), so its peak resident memory should stay within the largest age's pages plus 256 MiB however
large the install.

It writes a generated install of at least --gib GiB (default 2) under the system's temporary folder:
--ages ages of --pages pages each, every page holding textures of 256 KiB (most of its bytes) and
small objects, each age's scene objects naming objects of the age before it (references that
resolve elsewhere, as between the ages of a real install). It then runs the installed command on it
in a child process and reports the child's peak resident memory (getrusage) against that bound, and
what the table of keys takes. With --whole it also loads the install as one set
(PageSet.load_install), for contrast. The install is deleted at the end.

    .venv/bin/python bench/bench_install.py [--gib N] [--ages N] [--pages N] [--whole]   (after ./dev example)

The script reports whether the figure meets its goal; it never fails because of a goal. It exits
non-zero only when the check finds a problem, because the install would then not be what it means
to be.
"""

from __future__ import annotations

import argparse
import os
import shutil
import subprocess
import sys
import tempfile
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


def peak_of(command: list[str]) -> tuple[int, int, float]:
    """The exit status, peak resident memory in bytes and time of a child process."""
    start = time.perf_counter()
    child = subprocess.Popen(command, stdout=subprocess.DEVNULL)
    _, status, usage = os.wait4(child.pid, 0)
    child.returncode = os.waitstatus_to_exitcode(status)
    return child.returncode, usage.ru_maxrss * 1024, time.perf_counter() - start


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--gib", type=float, default=2.0, help="the install's size (default 2)")
    parser.add_argument("--ages", type=int, default=10)
    parser.add_argument("--pages", type=int, default=4, help="pages per age")
    parser.add_argument("--whole", action="store_true", help="also load it as one set, for contrast")
    args = parser.parse_args()
    command = str(Path(sys.executable).parent / "tessaly")
    root = Path(tempfile.mkdtemp(prefix="tessaly-bench-install-"))
    try:
        start = time.perf_counter()
        total, largest = write_install(root, args.ages, args.pages, args.gib)
        print(f"install: {args.ages} ages of {args.pages} pages, {total / MIB:,.0f} MiB "
              f"(largest age {largest / MIB:,.0f} MiB), written in {time.perf_counter() - start:.1f} s")  # fmt: skip
        keys, table = tessaly.Install.load(root)._key_table_size()
        print(f"table of keys: {keys:,} keys in {table / MIB:.1f} MiB")
        code, peak, seconds = peak_of([command, "check", str(root)])
        bound = largest + SLACK
        verdict = "meets" if peak <= bound else "MISSES"
        print(f"tessaly check INSTALL: peak resident {peak / MIB:,.0f} MiB in {seconds:.1f} s")
        print(f"bound (largest age + 256 MiB) {bound / MIB:,.0f} MiB: {verdict} the goal, "
              f"{(bound - peak) / MIB:,.0f} MiB to spare")  # fmt: skip
        if args.whole:
            script = "import sys, tessaly; tessaly.PageSet.load_install(sys.argv[1])._index_size()"
            _, whole, seconds = peak_of([sys.executable, "-c", script, str(root)])
            print(f"for contrast, the install as one set: peak resident {whole / MIB:,.0f} MiB in {seconds:.1f} s")
        if code != 0:
            print("tessaly check found problems in the generated install", file=sys.stderr)
            return 1
        return 0
    finally:
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    raise SystemExit(main())
