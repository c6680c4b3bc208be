"""The benchmark pages of bench_mix.py: 10,000 objects (or any count) mixing the
eight viewed classes as a district page does, or half of them physicals with
small collision hulls and meshes, each object's view method beside it."""

from __future__ import annotations

import random

from tessaly_testing import logic as lb
from tessaly_testing import objects as ob
from tessaly_testing import physics as pb
from tessaly_testing import samples
from tessaly_testing.pages import Obj, build_page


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
