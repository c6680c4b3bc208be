#!/usr/bin/env python3
"""Sets of pages, timed against what a script would do without them, in one run:

    PageSet.load_directory(folder)   against  PrpFile.load(path) for each page, one after the other
    the reverse index of one page     against  view() on every object of the page in a Python loop
    tessaly check folder              against  PageSet.load_directory(folder) + the reverse index

over a folder of 100 realistic pages of about 1 MiB and a realistic page of
10,000 objects. A realistic page is a district's props: each a scene object
with its draw and coordinate interfaces, a material of two layers whose
textures the page holds, and for some a sound with its buffer, a Python file
modifier and a responder that name each other and the scene object, all on
the page (references resolve, as in an exported age), besides physicals. It
also reports the memory the index takes per reference, and a control: the
same files read with no tessaly call into fresh anonymous mappings, on two
threads against one (loading a page is mostly the system filling fresh memory with the
file, which two threads do little faster than one on some machines).

Each figure is the best of --repeat runs after one warm-up run, with the
cyclic garbage collector paused while timing; an operation and its baseline
run in turn, so that a spell of load on the machine falls on both. The script reports whether
each ratio meets its goal; it never fails because of a goal. It exits non-zero
only when the generated references do not resolve, because the figures would
then mean nothing.

    .venv/bin/python bench/bench_page_set.py [--quick] [--repeat N]    (after ./dev example)
"""

from __future__ import annotations

import contextlib
import io
import mmap
import os
import random
import sys
import tempfile
import time
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path

from timing import best_interleaved, fmt_time, parse_arguments

import tessaly
from tessaly_cli.main import main as tessaly_main
from tessaly_testing import logic as lb
from tessaly_testing import objects as ob
from tessaly_testing import physics as pb
from tessaly_testing import samples
from tessaly_testing.objects import Ref
from tessaly_testing.pages import Obj, build_page

LOAD_GOAL = 0.6  # 0.5 is the limit on two cores
INDEX_GOAL = 0.5
CHECK_GOAL = 1.5
MEMORY_GOAL = 48


def district(count: int, location: int, rng: random.Random) -> list[Obj]:
    """About `count` objects of a district page at `location`, every reference resolving on the page."""
    objects: list[Obj] = []

    def add(name: str, class_type: int, data: bytes) -> Ref:
        objects.append(Obj(name, class_type, data, object_id=len(objects) + 1))
        return Ref(name, class_type, len(objects), location_sequence=location)

    def ref(name: str, class_type: int) -> Ref:  # the next object to be added
        return Ref(name, class_type, len(objects) + 1, location_sequence=location)

    def raw(class_type: int, size: int) -> bytes:
        return ob.u16(class_type) + bytes(size)

    node = add("District_Node", ob.SCENE_NODE, raw(ob.SCENE_NODE, 40))
    textures = [add(f"tex_{t:03d}*1#0.hsm", ob.MIPMAP,
                    samples.wood(64, 64, 7, self_key=ref(f"tex_{t:03d}*1#0.hsm", ob.MIPMAP)).encode())
                for t in range(max(1, count // 200))]  # fmt: skip
    prop = 0
    while len(objects) < count:
        name = f"Prop_{prop:05d}" if rng.random() < 0.7 else f"Building_Wall_Section_{prop:05d}_LOD{prop % 4}"
        prop += 1
        scene_object = add(name, ob.SCENE_OBJECT, b"")  # its bytes once its parts are placed
        placed = len(objects) - 1
        draw = add(name, ob.DRAW_INTERFACE, raw(ob.DRAW_INTERFACE, 60))
        coord = add(name, ob.COORDINATE_INTERFACE, raw(ob.COORDINATE_INTERFACE, 140))
        layers = []
        for kind in ("Base", "Detail"):
            layer = f"{name}_{kind}"
            texture = rng.choice(textures)
            layers.append(
                add(
                    layer,
                    ob.LAYER,
                    samples.water(
                        self_key=ref(layer, ob.LAYER), texture=texture, underlay=layers[0] if layers else None
                    ).encode(),
                )
            )
        add(
            f"{name}_Mat",
            ob.MATERIAL,
            samples.stone(self_key=ref(f"{name}_Mat", ob.MATERIAL), layers=layers, piggybacks=[]).encode(),
        )
        modifiers = []
        if rng.random() < 0.15:
            script, responder = Ref(f"cPyth_{name}", ob.PYTHON_FILE_MOD), Ref(f"Resp_{name}", ob.RESPONDER)
            script.location_sequence = responder.location_sequence = location
            script.object_id, responder.object_id = len(objects) + 1, len(objects) + 2
            params = [
                lb.Param(1, 5, ob.key(scene_object)),
                lb.Param(2, 8, ob.key(responder)),
                lb.Param(3, 4, lb.param_string("kOpen")),
                lb.Param(4, 1, lb.param_int(3)),
            ]
            modifiers.append(
                add(script.name, ob.PYTHON_FILE_MOD, lb.PythonFileMod(script, "xProp", [responder], params).encode())
            )
            notify = lb.Cmd(lb.NOTIFY, lb.Msg(responder, [script]).encode() + bytes(16))
            shot = lb.Cmd(
                lb.ONE_SHOT, lb.Msg(responder, [scene_object]).encode() + lb.one_shots(("Push", scene_object, 1))
            )
            state = lb.State([notify, shot], 1, 0)
            modifiers.append(add(responder.name, ob.RESPONDER, lb.Responder(responder, [state], enabled=1).encode()))
        audio = None
        if rng.random() < 0.1:
            buffer = add(f"{name}.ogg", ob.SOUND_BUFFER, raw(ob.SOUND_BUFFER, 80))
            sound = add(
                f"{name}_Sound",
                ob.STATIC_SOUND,
                samples.fountain(self_key=ref(f"{name}_Sound", ob.STATIC_SOUND), buffer=buffer, first=None).encode(),
            )
            audio = add(f"{name}_Audio", ob.AUDIO_INTERFACE, raw(ob.AUDIO_INTERFACE, 20) + ob.key(sound))
        if rng.random() < 0.2:
            add(f"{name}_Phys", pb.PHYSICAL, pb.crate(self_key=ref(f"{name}_Phys", pb.PHYSICAL)).encode())
        stored = ob.SceneObject(
            ref(name, ob.SCENE_OBJECT),
            samples.lamp().synched,
            draw=draw,
            coordinate=coord,
            audio=audio,
            modifiers=modifiers,
            scene_node=node,
        )
        objects[placed].data = stored.encode()
    return objects  # fmt: skip


def row(operation: str, t: float, baseline: str, t_base: float, goal: float) -> bool:
    ratio = t / t_base
    met = ratio <= goal
    print(f"{operation:<34}{fmt_time(t):>11}   {baseline:<34}{fmt_time(t_base):>11}{ratio:8.2f}"
          f"{'<= ' + format(goal, '.1f'):>8}  {'yes' if met else 'NO'}")  # fmt: skip
    return met


def main(argv: list[str] | None = None) -> int:
    args = parse_arguments("Time page sets against loading pages one by one and a loop of views.", "10 pages", argv)
    rng = random.Random(args.seed)
    page_count = 10 if args.quick else 100
    started = time.perf_counter()
    # About 1 MiB a page.
    pages = [district(4_200, 0x10021 + p, rng) for p in range(page_count)]
    big_page = build_page(
        district(1_000 if args.quick else 10_000, 0x20021, rng), "Bench", "District_Big", sequence_number=0x20021
    )
    generated = time.perf_counter() - started

    with tempfile.TemporaryDirectory() as tmp:
        folder = Path(tmp) / "dat"
        folder.mkdir()
        sizes = 0
        for p in range(page_count):
            data = build_page(pages[p], "Bench", f"District_{p:03d}", sequence_number=0x10021 + p)
            (folder / f"Bench_District_{p:03d}.prp").write_bytes(data)
            sizes += len(data)
        paths = sorted(str(p) for p in folder.iterdir())
        page = tessaly.PrpFile.from_bytes(big_page)
        sample = tessaly.PageSet([page])
        if sample.dangling() or any(r.target is None for o in page for r in sample.references(o)):
            print("bench_page_set: the generated page's references do not resolve", file=sys.stderr)
            return 1

        print(f"tessaly {Path(tessaly.__file__).name}, Python {sys.version.split()[0]}, {os.cpu_count()} cores")
        print(f"folder: {page_count} pages of {sizes / page_count / (1 << 20):.2f} MiB, {len(pages[0]):,} objects "
              f"each; page: {len(page):,} objects, {len(big_page) / (1 << 20):.1f} MiB "
              f"(generated in {generated:.2f} s)")  # fmt: skip
        print(f"best of {args.repeat} runs after one warm-up, each beside its baseline, collector paused; "
              f"load average {os.getloadavg()[0]:.2f}\n")  # fmt: skip

        def load_set() -> tessaly.PageSet:
            return tessaly.PageSet.load_directory(folder)

        def load_each() -> list[tessaly.PrpFile]:
            return [tessaly.PrpFile.load(p) for p in paths]

        def build_index() -> tuple[int, int]:
            return tessaly.PageSet([page])._index_size()

        def view_loop() -> list[object]:
            return [o.view() for o in page]

        def load_and_index() -> tuple[int, int]:
            return tessaly.PageSet.load_directory(folder)._index_size()

        def check() -> int:
            with contextlib.redirect_stdout(io.StringIO()):
                return tessaly_main(["check", str(folder)])

        def read_fresh(part: list[str]) -> list[mmap.mmap]:
            out = []
            for p in part:
                buffer = mmap.mmap(-1, os.path.getsize(p))
                with open(p, "rb", buffering=0) as f:
                    f.readinto(buffer)  # without the interpreter lock
                out.append(buffer)
            return out

        with ThreadPoolExecutor(1) as one, ThreadPoolExecutor(2) as two:
            halves = [paths[0::2], paths[1::2]]
            t_load, t_each, t_fresh_1, t_fresh_2 = best_interleaved(
                [
                    load_set,
                    load_each,
                    lambda: one.submit(read_fresh, paths).result(),
                    lambda: list(two.map(read_fresh, halves)),
                ],
                args.repeat,
            )
        t_index, t_views = best_interleaved([build_index, view_loop], args.repeat)
        t_check, t_set = best_interleaved([check, load_and_index], args.repeat)
        references, size = build_index()

    header = f"{'operation':<34}{'time':>11}   {'baseline':<34}{'time':>11}{'ratio':>8}{'goal':>8}  met"
    print(header)
    print("-" * len(header))
    met = [
        row("PageSet.load_directory", t_load, "PrpFile.load, one after the other", t_each, LOAD_GOAL),
        row("reverse index of the page", t_index, "view() of every object, in Python", t_views, INDEX_GOAL),
        row("tessaly check FOLDER", t_check, "load_directory + reverse index", t_set, CHECK_GOAL),
    ]
    control = "files read into fresh memory, 2 thr."
    print(f"{control:<34}{fmt_time(t_fresh_2):>11}   {'1 thread':<34}{fmt_time(t_fresh_1):>11}"
          f"{t_fresh_2 / t_fresh_1:8.2f}          (control: no tessaly call)")  # fmt: skip
    per_reference = size / max(references, 1)
    met.append(per_reference <= MEMORY_GOAL)
    print(f"\nindex memory: {size:,} bytes for {references:,} references: {per_reference:.1f} bytes a reference "
          f"(goal <= {MEMORY_GOAL}: {'yes' if met[-1] else 'NO'})")  # fmt: skip
    print(f"{sum(met)} of {len(met)} goals met")
    return 0


if __name__ == "__main__":
    sys.exit(main())
