#!/usr/bin/env python3
"""Logic views timed against baselines run in the same process:

    obj.as_responder() on one responder of 255 states   against  page.objects() on its page
    the same call                                        against  bytes(raw), raw a bytearray of its bytes
    [o.as_responder() for o in objects]                  against  page.objects() alone, on a page of responders
    obj.as_python_file_mod() with 1,000 parameters       against  bytes(raw)

A responder's view shows four values, but its decoder has to step through
every command message of every state to reach the last two; these figures
show what that walk costs. Each figure is the best of --repeat runs after one
warm-up run, with the cyclic garbage collector paused while timing. The
script exits non-zero only when the generated objects do not decode to what
was written, because the figures would then mean nothing.

    .venv/bin/python bench/bench_logic.py [--quick] [--repeat N]    (after ./dev example)
"""

from __future__ import annotations

import random
import sys
import time
from pathlib import Path

from timing import best_of, fmt_time, parse_arguments

import tessaly
from tessaly_testing import logic as lb
from tessaly_testing import objects as ob
from tessaly_testing.pages import Obj, build_page

MIB = 1 << 20


def responder(n: int, rng: random.Random) -> tuple[str, bytes]:
    """A responder of 255 states, each with one to five commands of the known classes."""
    commands = lb.every_command()
    name = f"RespBench_{n:05d}"
    states = [
        lb.State(rng.sample(commands, rng.randint(1, 5)), s & 0xFF, (s + 1) & 0xFF, [(s & 0xFF, 0)]) for s in range(255)
    ]
    stored = lb.Responder(ob.Ref(name, ob.RESPONDER, n + 1), states, cur_state=n % 255, enabled=1)
    return name, stored.encode()


def python_file_mod(count: int) -> bytes:
    """A script modifier with `count` parameters cycling through the door script's types."""
    params = [
        lb.Param(i, p.type_code, p.value) for i, (p, _, _) in zip(range(count), lb.SCRIPT_PARAMS * count, strict=False)
    ]
    return lb.door_script(params=params).encode()


def main(argv: list[str] | None = None) -> int:
    args = parse_arguments("Time the logic views against baselines.", "few responders", argv)
    rng = random.Random(args.seed)
    responder_count = 5 if args.quick else 200

    started = time.perf_counter()
    responders = [responder(n, rng) for n in range(responder_count)]
    one_page = tessaly.PrpFile.from_bytes(build_page([Obj(responders[0][0], ob.RESPONDER, responders[0][1])]))
    many_page = tessaly.PrpFile.from_bytes(build_page([Obj(name, ob.RESPONDER, data) for name, data in responders]))
    script_page = tessaly.PrpFile.from_bytes(build_page([Obj("cPythBench", ob.PYTHON_FILE_MOD, python_file_mod(1000))]))
    generated = time.perf_counter() - started

    obj = one_page.objects()[0]
    script = script_page.objects()[0]
    views = [o.as_responder() for o in many_page.objects()]
    expected = [(name, 255, n % 255, True) for n, (name, _) in enumerate(responders)]
    if [(v.name, v.num_states, v.cur_state, v.enabled) for v in views] != expected or len(
        script.as_python_file_mod().params
    ) != 1000:
        print("bench_logic: the generated objects do not decode as written", file=sys.stderr)
        return 1

    raw = bytearray(obj.data)
    raw_script = bytearray(script.data)
    total = sum(len(data) for _, data in responders)
    print(f"tessaly {Path(tessaly.__file__).name}, Python {sys.version.split()[0]}")
    print(f"responder: 255 states, {len(raw) / 1024:.0f} KiB; page: {responder_count} such responders, "
          f"{total / MIB:.1f} MiB (generated in {generated:.2f} s)")  # fmt: skip
    print(f"best of {args.repeat} runs after one warm-up, collector paused\n")

    t_one = best_of(obj.as_responder, args.repeat)
    t_one_objects = best_of(one_page.objects, args.repeat)
    t_copy = best_of(lambda: bytes(raw), args.repeat)
    t_many_objects = best_of(many_page.objects, args.repeat)
    t_many = best_of(lambda: [o.as_responder() for o in many_page.objects()], args.repeat)
    t_script = best_of(script.as_python_file_mod, args.repeat)
    t_script_copy = best_of(lambda: bytes(raw_script), args.repeat)

    rows = [
        ("obj.as_responder()", t_one, "page.objects()", t_one_objects),
        ("obj.as_responder()", t_one, "bytes(raw)", t_copy),
        ("objects() + as_responder()", t_many, "page.objects()", t_many_objects),
        ("obj.as_python_file_mod()", t_script, "bytes(raw)", t_script_copy),
    ]
    header = f"{'operation':<28}{'time':>11}   {'baseline':<16}{'time':>11}{'ratio':>9}"
    print(header)
    print("-" * len(header))
    for operation, t, baseline, b in rows:
        print(f"{operation:<28}{fmt_time(t):>11}   {baseline:<16}{fmt_time(b):>11}{t / b:9.1f}")
    print(
        f"\nas_responder() walks {len(raw) / t_one / MIB:.0f} MiB/s of responder bytes; "
        f"{(t_many - t_many_objects) / responder_count * 1e6:.0f} us per 255-state responder beyond listing it"
    )
    return 0


if __name__ == "__main__":
    sys.exit(main())
