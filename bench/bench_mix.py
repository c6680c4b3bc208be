#!/usr/bin/env python3
"""The whole pipeline a reader of a realistic page runs, given as its time per
object (the goal is 0.7 us per object, 50 times faster than the same pipeline
in pure Python takes on the reference machine):

    load + objects() + [repr(o.view()) for every object] + to_bytes()

and, for reference, every object decoded with the view of its class timed
against the page's own load, listing and writing:

    load + objects() + [view(o) and repr() of it for every object]
                                        against  load + objects() + to_bytes()

(a ratio that once had a goal of 1.8; since loading and writing no longer pay a
page fault per 4 KiB of fresh memory, its baseline is several times faster and
the ratio says little about the views),

on a page of 10,000 objects mixing the eight viewed classes as a district page
does (mostly scene objects, layers and materials; some physicals, sounds, Python
file modifiers with one parameter of every type code, responders with one
command of every class, and small textures), and again on a collision-heavy
page of as many objects, half of them physicals with small hulls and meshes
(cooked and plain). For each page it then prints the cost of each view per
object: the time of `as_x()` + `repr()` over the objects of that class, less the
listing, divided by their count.

Each figure is the best of --repeat runs after one warm-up run, the figures of
one table run in turn, with the cyclic garbage collector paused while timing. The script reports whether the pipeline
meets its goal; it never fails because of a goal. It exits non-zero only when
the generated objects do not decode to what was written.

    .venv/bin/python bench/bench_mix.py [--quick] [--repeat N]    (after ./dev example)
"""

from __future__ import annotations

import os
import random
import sys
import tempfile
import time
from pathlib import Path

from timing import best_interleaved, best_of, fmt_time, parse_arguments

import tessaly
from tessaly_testing import logic as lb
from tessaly_testing import objects as ob
from tessaly_testing import physics as pb
from tessaly_testing import samples
from tessaly_testing.pages import Obj, build_page

PURE_PYTHON_US = 35.0  # the pipeline per object in pure Python on the reference machine
PIPELINE_GOAL_US = PURE_PYTHON_US / 50  # per object


def scene_object(n: int, rng: random.Random) -> tuple[str, int, bytes]:
    name = f"Object_{n:06d}" if rng.random() < 0.7 else f"Building_Wall_Section_{n:05d}_LOD{n % 4}"
    modifiers = [ob.Ref(f"{name}_Mod{m}", ob.PYTHON_FILE_MOD, 200_000 + m) for m in range(rng.choice((0, 0, 1, 2, 3)))]
    stored = samples.lamp(
        self_key=ob.Ref(name, ob.SCENE_OBJECT, n + 1),
        draw=ob.Ref(name, ob.DRAW_INTERFACE, n + 1) if rng.random() < 0.8 else None,
        coordinate=ob.Ref(name, ob.COORDINATE_INTERFACE, n + 1),
        audio=None,
        generic=[],
        modifiers=modifiers,
    )
    return name, ob.SCENE_OBJECT, stored.encode()


def layer(n: int, rng: random.Random) -> tuple[str, int, bytes]:
    name = f"Layer_{n:06d}"
    return name, ob.LAYER, samples.water(self_key=ob.Ref(name, ob.LAYER, n + 1)).encode()


def material(n: int, rng: random.Random) -> tuple[str, int, bytes]:
    name = f"Material_{n:06d}"
    return name, ob.MATERIAL, samples.stone(self_key=ob.Ref(name, ob.MATERIAL, n + 1)).encode()


def physical(n: int, rng: random.Random) -> tuple[str, int, bytes]:
    name = f"Collider_{n:06d}"
    make = rng.choice((pb.crate, pb.ball, pb.door_blocker))
    stored = make(self_key=ob.Ref(name, pb.PHYSICAL, n + 1))
    return name, pb.PHYSICAL, stored.encode()


def sound(n: int, rng: random.Random) -> tuple[str, int, bytes]:
    name = f"Sound_{n:06d}"
    return name, ob.STATIC_SOUND, samples.fountain(self_key=ob.Ref(name, ob.STATIC_SOUND, n + 1)).encode()


def python_file_mod(n: int, rng: random.Random) -> tuple[str, int, bytes]:
    name = f"cPyth_{n:06d}"
    stored = lb.door_script(self_key=ob.Ref(name, ob.PYTHON_FILE_MOD, n + 1))
    return name, ob.PYTHON_FILE_MOD, stored.encode()


def responder(n: int, rng: random.Random) -> tuple[str, int, bytes]:
    name = f"Resp_{n:06d}"
    return name, ob.RESPONDER, lb.door_responder(self_key=ob.Ref(name, ob.RESPONDER, n + 1)).encode()


def mipmap(n: int, rng: random.Random) -> tuple[str, int, bytes]:
    name = f"tex_{n:06d}*1#0.hsm"
    return name, ob.MIPMAP, samples.wood(32, 32, 6, self_key=ob.Ref(name, ob.MIPMAP, n + 1)).encode()


def collider(n: int, rng: random.Random) -> tuple[str, int, bytes]:
    """A physical with a small collision hull or mesh, cooked or plain."""
    name = f"Collider_{n:06d}"
    ref = ob.Ref(name, pb.PHYSICAL, n + 1)
    pick = rng.random()
    if pick < 0.45:
        stored = pb.boulder(rng.choice((8, 12, 16, 24, 40)), cooked=rng.random() < 0.7, self_key=ref)
    elif pick < 0.75:
        stored = pb.door_blocker(self_key=ref)
    else:
        stored = pb.terrain(rng.choice((3, 4, 5)), rng.choice((2, 3)), flags=rng.choice((0x08, 0x10)), self_key=ref)
    return name, pb.PHYSICAL, stored.encode()


MIX = [
    (40, "as_scene_object", scene_object),
    (18, "as_layer", layer),
    (12, "as_material", material),
    (10, "as_physical", physical),
    (6, "as_sound", sound),
    (5, "as_python_file_mod", python_file_mod),
    (5, "as_responder", responder),
    (4, "as_mipmap", mipmap),
]

# Half the objects physicals with small hulls and meshes, the rest as on a district page.
COLLISION_MIX = [
    (20, "as_scene_object", scene_object),
    (9, "as_layer", layer),
    (6, "as_material", material),
    (50, "as_physical", collider),
    (5, "as_sound", sound),
    (4, "as_python_file_mod", python_file_mod),
    (4, "as_responder", responder),
    (2, "as_mipmap", mipmap),
]
MIXES = {"district": MIX, "collision": COLLISION_MIX}


def mixed_page(count: int, rng: random.Random, mix: list = MIX) -> tuple[bytes, dict[int, str]]:
    """A page of `count` objects in the shares of `mix`, shuffled, and the view method of each class."""
    planned: list[tuple[str, int, bytes, str]] = []
    for share, method, make in mix:
        for _ in range(count * share // 100):
            name, class_type, data = make(len(planned), rng)
            planned.append((name, class_type, data, method))
    rng.shuffle(planned)
    data = build_page([Obj(name, c, d, object_id=i + 1) for i, (name, c, d, _) in enumerate(planned)],
                      "Bench", "District_Mix", class_versions=[])  # fmt: skip
    return data, {c: m for _, c, _, m in planned}


def pipeline(path: str) -> tuple[list[str], bytes]:
    """What a reader of pages does with one: load it, list it, show every object's view, write it back."""
    loaded = tessaly.PrpFile.load(path)
    return [repr(o.view()) for o in loaded.objects()], loaded.to_bytes()


def run_mix(title: str, mix: list, count: int, args) -> bool | None:
    """Prints one mix's table; whether its pipeline meets the goal, or None when the page does not decode."""
    rng = random.Random(args.seed)
    started = time.perf_counter()
    data, method_of = mixed_page(count, rng, mix)
    generated = time.perf_counter() - started

    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "Bench_District_Mix.prp")
        Path(path).write_bytes(data)
        page = tessaly.PrpFile.load(path)
        objects = page.objects()
        by_class: dict[str, list[tessaly.PrpObject]] = {}
        for o in objects:
            by_class.setdefault(method_of[o.class_type], []).append(o)
        shown = [repr(getattr(o, method_of[o.class_type])()) for o in objects]  # a material's repr shows no name
        if any(o.name not in r and o.class_type != ob.MATERIAL for o, r in zip(objects, shown, strict=True)):
            print("bench_mix: the generated objects do not decode as written", file=sys.stderr)
            return None

        def views() -> list[str]:
            return [repr(getattr(o, method_of[o.class_type])()) for o in tessaly.PrpFile.load(path).objects()]

        def baseline() -> bytes:
            loaded = tessaly.PrpFile.load(path)
            loaded.objects()
            return loaded.to_bytes()

        print(f"\n== {title}: {len(objects):,} objects of {len(by_class)} viewed classes, "
              f"{len(data) / (1 << 20):.1f} MiB (generated in {generated:.2f} s)\n")  # fmt: skip
        t_views, t_base, t_pipeline = best_interleaved([views, baseline, lambda: pipeline(path)], args.repeat)

    ratio = t_views / t_base
    header = f"{'operation':<36}{'time':>11}   {'baseline':<30}{'time':>11}{'ratio':>8}"
    print(header)
    print("-" * len(header))
    print(f"{'load + objects() + view + repr()':<36}{fmt_time(t_views):>11}   {'load + objects() + to_bytes()':<30}"
          f"{fmt_time(t_base):>11}{ratio:8.2f}")  # fmt: skip
    per_object = t_pipeline / len(objects) * 1e6
    met = per_object <= PIPELINE_GOAL_US
    print(f"\npipeline: load + objects() + repr(view()) + to_bytes(): {fmt_time(t_pipeline).strip()}, "
          f"{per_object:.2f} us per object, {PURE_PYTHON_US / per_object:.0f} times the pure-Python pipeline "
          f"(goal <= {PIPELINE_GOAL_US} us: {'yes' if met else 'NO'})")  # fmt: skip

    print(f"\n{'view + repr() per object':<28}{'count':>8}{'view':>10}{'+ repr':>10}")
    t_list = best_of(page.objects, args.repeat) / len(objects)
    for _, method, _ in mix:
        group = by_class[method]
        t_view, t_repr = best_interleaved(
            [lambda g=group, m=method: [getattr(o, m)() for o in g],
             lambda g=group, m=method: [repr(getattr(o, m)()) for o in g]], args.repeat)  # fmt: skip
        t_view, t_repr = t_view / len(group), t_repr / len(group)
        print(f"{method + '()':<28}{len(group):>8}{(t_view - t_list) * 1e6:8.2f}us{(t_repr - t_list) * 1e6:8.2f}us")
    print(f"(listing costs {t_list * 1e9:.0f} ns per object and is left out)")
    return met


def main(argv: list[str] | None = None) -> int:
    args = parse_arguments("Time the views over realistic pages against load and writing.", "1,000 objects", argv)
    count = 1_000 if args.quick else 10_000
    print(f"tessaly {Path(tessaly.__file__).name}, Python {sys.version.split()[0]}, "
          f"load average {os.getloadavg()[0]:.1f}")  # fmt: skip
    print(f"best of {args.repeat} runs after one warm-up, interleaved, collector paused")
    met = [run_mix(title, MIXES[title], count, args) for title in MIXES]
    if None in met:
        return 1
    print(f"\n{sum(met)} of {len(met)} goals met")
    return 0


if __name__ == "__main__":
    sys.exit(main())
