import gc
import io
import math
import struct

import pytest
from hypothesis import HealthCheck, given, settings
from hypothesis import strategies as st

import tessaly
from tessaly_testing import mutations, placing
from tessaly_testing.floats import same, same_float
from tessaly_testing.objects import Ref, Synched
from tessaly_testing.physics import (
    BOX,
    EXPLICIT,
    HULL,
    PHYSICAL,
    PROXY,
    SPHERE,
    CookedHull,
    CookedMesh,
    Suffix,
    ball,
    boulder,
    box_shape,
    crate,
    door_blocker,
    grid,
    plain_hull,
    plain_mesh,
    ring,
    sphere_shape,
    terrain,
)
from tessaly_testing.views import VIEWS, outcome

ATTRIBUTES = ["name", "mass", "friction", "restitution", "group", "bounds_type", "num_verts", "num_faces"]


def place(data: bytes, class_type: int = PHYSICAL) -> tessaly.PrpObject:
    return placing.place(data, class_type)


def values(view: tessaly.PhysicalData) -> tuple:
    return tuple(getattr(view, a) for a in ATTRIBUTES)


def physical(data: bytes) -> tessaly.PhysicalData:
    return place(data).as_physical()


def error(data: bytes) -> str:
    with pytest.raises(ValueError) as err:
        physical(data)
    return err.value.args


REALISTIC = [
    ("crate", crate(),
     ("Crate_Phys", 25.0, 0.6000000238418579, 0.10000000149011612, "Dynamic", "Box", 0, 0),
     "PhysicalData('Crate_Phys', mass=25.0, group=Dynamic, bounds=Box, 0 verts)"),
    ("ball", ball(),
     ("Ball_Phys", 0.5, 0.30000001192092896, 0.800000011920929, "Dynamic", "Sphere", 0, 0),
     "PhysicalData('Ball_Phys', mass=0.5, group=Dynamic, bounds=Sphere, 0 verts)"),
    ("cooked hull, 48 vertices", boulder(48),
     ("Boulder_Phys", 0.0, 0.800000011920929, 0.0, "Static", "Hull", 48, 0),
     "PhysicalData('Boulder_Phys', mass=0.0, group=Static, bounds=Hull, 48 verts)"),
    ("cooked hull, 20 vertices", boulder(20),
     ("Boulder_Phys", 0.0, 0.800000011920929, 0.0, "Static", "Hull", 20, 0),
     "PhysicalData('Boulder_Phys', mass=0.0, group=Static, bounds=Hull, 20 verts)"),
    ("plain hull", boulder(12, cooked=False),
     ("Boulder_Phys", 0.0, 0.800000011920929, 0.0, "Static", "Hull", 12, 0),
     "PhysicalData('Boulder_Phys', mass=0.0, group=Static, bounds=Hull, 12 verts)"),
    ("cooked mesh, 2-byte indices", terrain(),
     ("Courtyard_Floor", 0.0, 0.5, 0.0, "Static", "Explicit", 200, 342),
     "PhysicalData('Courtyard_Floor', mass=0.0, group=Static, bounds=Explicit, 200 verts)"),
    ("cooked mesh, 4-byte indices", terrain(30, 12, flags=0x03, bounds=PROXY),
     ("Courtyard_Floor", 0.0, 0.5, 0.0, "Static", "Proxy", 360, 638),
     "PhysicalData('Courtyard_Floor', mass=0.0, group=Static, bounds=Proxy, 360 verts)"),
    ("cooked mesh, 1-byte indices", door_blocker(),
     ("Door_Blocker", 0.0, 0.5, 0.0, "AvatarBlocker", "Proxy", 8, 12),
     "PhysicalData('Door_Blocker', mass=0.0, group=AvatarBlocker, bounds=Proxy, 8 verts)"),
    ("plain mesh", terrain(shape=plain_mesh(*grid(5, 4))),
     ("Courtyard_Floor", 0.0, 0.5, 0.0, "Static", "Explicit", 20, 24),
     "PhysicalData('Courtyard_Floor', mass=0.0, group=Static, bounds=Explicit, 20 verts)"),
]  # fmt: skip


@pytest.mark.parametrize("label, built, expected, shown", REALISTIC, ids=[r[0] for r in REALISTIC])
def test_realistic_physicals(label, built, expected, shown):
    view = physical(built.encode())
    assert type(view) is tessaly.PhysicalData
    assert values(view) == expected
    assert [type(v) for v in values(view)] == [str, float, float, float, str, str, int, int]
    assert repr(view) == shown


def test_mesh_indices_decide_nothing_shown():
    """Indices past the vertices are kept as stored; only their count shows."""
    vertices, _ = grid(3, 3)
    view = physical(terrain(shape=CookedMesh(vertices, [0, 1, 0xFFFF, 9, 9, 9], flags=0x10).encode()).encode())
    assert (view.num_verts, view.num_faces) == (9, 2)


@pytest.mark.parametrize(
    "mass, shown",
    [(0.0, "0.0"), (2.0, "2.0"), (0.25, "0.2"), (0.75, "0.8"), (1.25, "1.2"), (0.1, "0.1"), (0.35, "0.3"),
     (0.05, "0.1"), (0.15, "0.2"), (-2.5, "-2.5"), (-0.0, "-0.0"), (-0.04, "-0.0"), (1e20, "100000002004087734272.0"),
     (math.nan, "NaN"), (-math.nan, "NaN"), (math.inf, "inf"), (-math.inf, "-inf")],
)  # fmt: skip
def test_repr_mass_one_decimal(mass, shown):
    view = physical(crate(mass=mass).encode())
    assert repr(view) == f"PhysicalData('Crate_Phys', mass={shown}, group=Dynamic, bounds=Box, 0 verts)"


def test_repr_of_a_wall():
    wall = terrain(self_key=Ref("Wall", PHYSICAL, 9), shape=plain_mesh(ring(8, 1.0), [0, 1, 2]))
    assert repr(physical(wall.encode())) == "PhysicalData('Wall', mass=0.0, group=Static, bounds=Explicit, 8 verts)"


def test_mass_widened_exactly():
    view = physical(crate(mass=0.1).encode())
    assert view.mass == 0.10000000149011612
    assert repr(view).startswith("PhysicalData('Crate_Phys', mass=0.1, ")
    bits = struct.unpack("<f", struct.pack("<I", 0x7FC00001))[0]
    assert math.isnan(physical(crate(mass=bits).encode()).mass)


@pytest.mark.parametrize(
    "stored, flags16, group",
    [(0, 0, "Static"), (1, 0, "AvatarBlocker"), (2, 0, "DynamicBlocker"), (3, 0, "Avatar"), (4, 0, "Dynamic"),
     (5, 0, "Detector"), (6, 0, "LOSOnly"), (7, 0, "ExcludeRegion"), (8, 0, "Max"), (0x80, 0, "Max"),
     (0xFF, 0, "Max"), (3, 0x0080, "Max"), (3, 0x0081, "Avatar"), (0, 0x8000, "Static")],
)  # fmt: skip
def test_group_rule(stored, flags16, group):
    view = physical(crate(group=stored, flags16=flags16).encode())
    assert view.group == group
    assert repr(view) == f"PhysicalData('Crate_Phys', mass=25.0, group={group}, bounds=Box, 0 verts)"


@pytest.mark.parametrize("bounds", [0, 6, 255])
def test_unknown_bounds_type(bounds):
    assert error(crate(bounds=bounds).encode()) == (f"Unknown bounds type: {bounds}",)


def test_bounds_fail_before_the_rest_is_read():
    data = crate(bounds=0).encode()
    head = len(crate(references=(), bit_vector=[]).head()) - 12 - 16 - 4
    assert error(data[:head]) == ("Unknown bounds type: 0",)
    assert error(data[: head - 1]) == ("failed to fill whole buffer",)


@pytest.mark.parametrize(
    "bounds, shape, message",
    [(HULL, b"HSP\x02" + bytes(4), "Unknown mesh magic: 48535002"),
     (PROXY, bytes(8), "Unknown mesh magic: 00000000"),
     (EXPLICIT, CookedHull(ring(4, 1.0)).encode(), "Expected MESH, got [67, 86, 88, 77]"),
     (HULL, CookedMesh(ring(3, 1.0), [0, 1, 2]).encode(), "Expected CVXM, got [77, 69, 83, 72]"),
     (HULL, CookedHull(ring(40, 1.0), extra_count=3).encode()[:-7], "failed to fill whole buffer"),
     (BOX, sphere_shape(1.0), "failed to fill whole buffer")],
)  # fmt: skip
def test_shape_errors(bounds, shape, message):
    assert error(crate(bounds=bounds, shape=shape).encode()) == (message,)


def test_null_own_key():
    view = physical(crate(self_key=None).encode())
    assert view.name == ""
    assert repr(view) == "PhysicalData('', mass=25.0, group=Dynamic, bounds=Box, 0 verts)"


@pytest.mark.parametrize(
    "synched",
    [Synched(0x10, ["kPosition"]), Synched(0x40, second=["kVisible", "kPhysical"]), Synched(0x20),
     Synched(0x50, ["kPosition"], ["kVisible"]), Synched(0x30, ["a", "b"]), Synched(0x60, second=["c"]),
     Synched(0x70, ["a"], ["b", "c"]), Synched(0xFFFFFFFF, [], [])],
    ids=["0x10", "0x40", "0x20 alone", "0x50", "0x30", "0x60", "0x70", "all bits, empty lists"],
)  # fmt: skip
def test_preamble_passed_over_as_stored(synched):
    """The list on 0x10, then the list on 0x40; bit 0x20 stores nothing."""
    assert same(values(physical(crate(synched=synched).encode())), values(physical(crate().encode())))


def small_hull(vertex_count: int) -> bytes:
    """A cooked hull physical with small tables, 5 entries in the block that ends a large hull."""
    hull = CookedHull(ring(vertex_count, 1.0), 2, 3, 2, 4, list_count=1, block_bytes=2, extra_count=5)
    return crate(bounds=HULL, shape=hull.encode()).encode()


CUT_SAMPLES = [
    ("sphere", ball(tail=b"\x99").encode(), len(ball().encode())),
    # Data may end anywhere in the cooked mesh's last per-triangle table (12 triangles).
    ("cooked mesh", door_blocker().encode(), len(door_blocker().encode()) - 12),
    # ...or in a large hull's last block of 2 bytes per entry,
    ("cooked hull", small_hull(33), len(small_hull(33)) - 10),
    # ...or in the last 48 bytes of a hull of up to 32 vertices.
    ("cooked small hull", small_hull(32), len(small_hull(32)) - 48),
]


# The box (the crate) is cut by the shared view checks.
@pytest.mark.parametrize("label, data, needed", CUT_SAMPLES, ids=[c[0] for c in CUT_SAMPLES])
def test_every_cut(label, data, needed):
    whole = values(physical(data))
    for n, obj in enumerate(placing.place_cuts(data, PHYSICAL)):
        if n < needed:
            with pytest.raises(ValueError) as err:
                obj.as_physical()
            assert err.value.args == ("failed to fill whole buffer",), n
        else:
            assert same(values(obj.as_physical()), whole), n


# The crate is mutated by the shared view checks; these are the other shapes.
SHAPES = [ball(), boulder(20), boulder(40), door_blocker(), terrain(4, 3), terrain(4, 3, flags=0x03)]
ROW = next(row for row in VIEWS if row.method == "as_physical")


@settings(max_examples=400, deadline=None, suppress_health_check=[HealthCheck.too_slow])
@given(st.data())
def test_mutated_shapes_give_a_view_or_value_error(data):
    stored = data.draw(mutations.mutated(data.draw(st.sampled_from(SHAPES)).encode()))
    first = outcome(place(stored), ROW)
    assert outcome(place(stored), ROW) == first


vec = st.tuples(*[st.floats(width=32, allow_nan=False)] * 3)


@st.composite
def shapes(draw):
    """A shape in any storage form, with the vertex and face counts it holds."""
    kind = draw(st.sampled_from(["box", "sphere", "plain hull", "cooked hull", "plain mesh", "cooked mesh"]))
    if kind == "box":
        return BOX, box_shape(draw(vec), draw(vec)), 0, 0
    if kind == "sphere":
        return SPHERE, sphere_shape(draw(st.floats(width=32)), draw(vec)), 0, 0
    vertices = draw(st.lists(vec, max_size=40))
    if kind == "plain hull":
        return HULL, plain_hull(vertices), len(vertices), 0
    suffix = Suffix(draw(st.integers(0, 20)), draw(st.sampled_from([-2.0, -1.0, -0.5, 0.0, math.nan])))
    if kind == "cooked hull":
        counts = {k: draw(st.integers(0, 30)) for k in ("triangles", "edges", "polygons", "data_bytes")}
        maxima = {k: draw(st.sampled_from([0, 255, 256, 65535, 65536])) for k in ("index_max", "list_max")}
        extra = {k: draw(st.integers(0, 9)) for k in ("list_count", "block_bytes", "extra_count")}
        hull = CookedHull(vertices, **counts, **maxima, **extra, suffix=suffix)
        return HULL, hull.encode(), len(vertices), 0
    indices = draw(st.lists(st.integers(0, 255), max_size=60))
    indices = indices[: len(indices) // 3 * 3]
    if kind == "plain mesh":
        return EXPLICIT, plain_mesh(vertices, indices), len(vertices), len(indices) // 3
    mesh = CookedMesh(vertices, indices, draw(st.integers(0, 0x1F)), draw(st.sampled_from([0, 300, 70000])),
                      draw(st.integers(0, 1)), draw(st.sampled_from([0, 9, 256])), draw(st.integers(0, 1)),
                      suffix=suffix)  # fmt: skip
    return draw(st.sampled_from([PROXY, EXPLICIT])), mesh.encode(), len(vertices), len(indices) // 3


@settings(max_examples=200, deadline=None)
@given(shapes(), st.integers(0, 255), st.integers(0, 0xFFFF), st.floats(width=32), st.binary(max_size=8))
def test_generated_physicals(shape, group, flags16, mass, tail):
    bounds, stored, verts, faces = shape
    view = physical(crate(bounds=bounds, shape=stored, group=group, flags16=flags16, mass=mass, tail=tail).encode())
    names = ["Static", "AvatarBlocker", "DynamicBlocker", "Avatar", "Dynamic", "Detector", "LOSOnly", "ExcludeRegion"]
    assert view.group == ("Max" if group > 7 or flags16 == 0x80 else names[group])
    assert view.bounds_type == [None, "Box", "Sphere", "Hull", "Proxy", "Explicit"][bounds]
    assert (view.num_verts, view.num_faces) == (verts, faces)
    assert same_float(view.mass, mass)


# --- the whole record: key, flags, placement and shape ----------------------------------------------------------


def f32s(*values: float) -> list[float]:
    """The values as single precision holds them."""
    return list(struct.unpack(f"<{len(values)}f", struct.pack(f"<{len(values)}f", *values)))


def test_key_flags_and_placement():
    v = physical(crate().encode())
    key = v.key
    assert type(key) is tessaly.Key
    assert (key.name, key.class_type, key.object_id, key.location_sequence) == ("Crate_Phys", PHYSICAL, 40, 0x10021)
    assert (v.flags32, v.flags16) == (0x102, 0x0001)
    assert v.position == [12.5, -3.0, 0.5]
    assert v.rotation == f32s(0.0, 0.0, 0.38268343, 0.92387953)
    assert v.rotation == [0.0, 0.0, 0.3826834261417389, 0.9238795042037964]
    assert physical(crate(self_key=None).encode()).key is None


@pytest.mark.parametrize(
    "rotation, shown",
    [((0.0, 0.0, 0.0, 0.0), [0.0, 0.0, 0.0, 1.0]), ((-0.0, 0.0, -0.0, 0.0), [-0.0, 0.0, -0.0, 1.0]),
     ((0.1, -0.2, 0.3, 0.4), f32s(0.1, -0.2, 0.3, 0.4))],
    ids=["all zero", "signed zeros", "stored"],
)  # fmt: skip
def test_rotation(rotation, shown):
    got = physical(crate(rotation=rotation, flags32=0xFFFFFFFF, flags16=0xFFFF).encode())
    assert [math.copysign(1, r) for r in got.rotation] == [math.copysign(1, r) for r in shown]
    assert got.rotation == shown
    assert (got.flags32, got.flags16) == (0xFFFFFFFF, 0xFFFF)


def test_nan_position_kept():
    v = physical(crate(position=(math.nan, math.inf, -0.0)).encode())
    assert same(v.position, [math.nan, math.inf, -0.0])


# Each bounds kind: radius, extents, offset, vertices (rows of three), indices (rows of three).
GRID_VERTICES, GRID_INDICES = grid(4, 3)
BOUNDS_KINDS = [
    ("sphere", ball(), 0.25, None, [0.0, 0.0, 0.25], [], []),
    ("box", crate(), None, [0.5, 0.5, 0.5], [0.0, 0.0, 0.5], [], []),
    ("plain hull", boulder(5, cooked=False), None, None, None, ring(5, 1.5), []),
    ("cooked hull", boulder(40), None, None, None, ring(40, 1.5), []),
    ("plain mesh proxy", crate(bounds=PROXY, shape=plain_mesh(GRID_VERTICES, GRID_INDICES)), None, None, None,
     GRID_VERTICES, GRID_INDICES),
    ("cooked explicit, 2-byte indices", terrain(4, 3), None, None, None, GRID_VERTICES, GRID_INDICES),
    ("cooked explicit, 4-byte indices", terrain(4, 3, flags=0x00), None, None, None, GRID_VERTICES, GRID_INDICES),
    ("cooked proxy, 1-byte indices", door_blocker(), None, None, None, None, None),
    ("empty mesh", crate(bounds=EXPLICIT, shape=plain_mesh([], [])), None, None, None, [], []),
]  # fmt: skip


def rows(flat: list, width: int = 3) -> list[list]:
    return [list(flat[i : i + width]) for i in range(0, len(flat), width)]


@pytest.mark.parametrize(
    "label, built, radius, extents, offset, vertices, indices", BOUNDS_KINDS, ids=[s[0] for s in BOUNDS_KINDS]
)
def test_shapes(label, built, radius, extents, offset, vertices, indices):
    v = physical(built.encode())
    assert (v.radius, v.extents, v.offset) == (radius, extents, offset)
    verts, tris = v.vertices, v.indices
    assert (type(verts), type(tris)) == (memoryview, memoryview)
    assert (verts.format, verts.itemsize, verts.readonly, verts.ndim) == ("f", 4, True, 2)
    assert (tris.format, tris.itemsize, tris.readonly, tris.ndim) == ("I", 4, True, 2)
    assert verts.shape == (v.num_verts, 3) and verts.strides == (12, 4)
    assert tris.shape == (v.num_faces, 3) and tris.strides == (12, 4)
    assert verts.c_contiguous and tris.c_contiguous
    if vertices is not None:
        assert verts.tolist() == [f32s(*p) for p in vertices]
        assert tris.tolist() == rows(indices)


def test_door_blocker_through_numpy():
    np = pytest.importorskip("numpy")
    v = physical(door_blocker().encode())
    verts, tris = np.asarray(v.vertices), np.asarray(v.indices)
    assert (verts.dtype, verts.shape, tris.dtype, tris.shape) == (np.float32, (8, 3), np.uint32, (12, 3))
    assert verts[6].tolist() == [2.0, 0.20000000298023224, 3.0]
    assert tris[:2].tolist() == [[0, 1, 5], [0, 5, 4]]
    assert int(tris.max()) == 7


def test_large_cooked_mesh_through_numpy_without_a_copy():
    """200,000 vertices: NumPy reads the view's own items, read-only, the same
    items on every read."""
    np = pytest.importorskip("numpy")
    vertices, indices = grid(500, 400)
    v = physical(terrain(500, 400, flags=0x00).encode())
    assert (v.num_verts, v.num_faces) == (200_000, 2 * 499 * 399)
    first = np.asarray(v.vertices)
    again = np.asarray(v.vertices)
    assert first.dtype == np.float32 and first.shape == (200_000, 3)
    assert not first.flags.writeable and not first.flags.owndata
    assert np.shares_memory(first, again)
    expected = np.array(vertices, dtype=np.float32)
    assert np.array_equal(first, expected)
    tris = np.asarray(v.indices)
    assert tris.dtype == np.uint32 and tris.shape == (2 * 499 * 399, 3)
    assert np.array_equal(tris, np.array(indices, dtype=np.uint32).reshape(-1, 3))
    assert np.shares_memory(tris, np.asarray(v.indices))
    with pytest.raises(ValueError):
        first[0, 0] = 1.0


def test_arrays_keep_the_view_alive():
    vertices = physical(boulder(40).encode()).vertices
    gc.collect()
    assert vertices.tolist() == [f32s(*p) for p in ring(40, 1.5)]
    assert vertices.obj is not None


def test_arrays_refuse_writable_buffers():
    v = physical(boulder(40).encode())
    with pytest.raises(TypeError) as err:
        io.BytesIO(b"abc").readinto(v.vertices.obj)
    assert err.value.args == ("readinto() argument must be read-write bytes-like object, not tessaly.StoredArray",)
    with pytest.raises(TypeError):
        memoryview(v.vertices.obj).cast("B")[0:1] = b"x"
    with pytest.raises(TypeError):
        v.vertices[0, 0] = 1.0
    assert bytes(v.vertices) == bytes(memoryview(v.vertices.obj))
    assert len(bytes(v.vertices)) == 40 * 12


def test_values_are_new_and_equal_on_every_read():
    v = physical(terrain(4, 3).encode())
    for name in ("position", "rotation", "vertices", "indices"):
        assert getattr(v, name) is not getattr(v, name)
        assert getattr(v, name) == getattr(v, name)
    box = physical(crate().encode())
    box.extents.append(1.0)
    box.offset.clear()
    assert (box.extents, box.offset) == ([0.5, 0.5, 0.5], [0.0, 0.0, 0.5])


@pytest.mark.parametrize("name", ["key", "flags32", "flags16", "position", "rotation", "radius", "extents", "offset",
                                  "vertices", "indices"])  # fmt: skip
def test_new_attributes_are_read_only(name):
    with pytest.raises(AttributeError):
        setattr(physical(crate().encode()), name, 0)


def test_buffer_requests():
    """What each kind of consumer is given: the rows of three, the plain bytes,
    and refusals for writable and Fortran-ordered requests."""
    tb = pytest.importorskip("_testbuffer")
    exporter = physical(door_blocker().encode()).indices.obj
    rows_of_three = tb.ndarray(exporter, getbuf=tb.PyBUF_FULL_RO)
    assert (rows_of_three.format, rows_of_three.shape, rows_of_three.strides) == ("I", (12, 3), (12, 4))
    assert rows_of_three.tolist()[:2] == [[0, 1, 5], [0, 5, 4]]
    c_order = tb.ndarray(exporter, getbuf=tb.PyBUF_C_CONTIGUOUS)
    assert (c_order.shape, c_order.readonly) == ((12, 3), True)
    plain = tb.ndarray(exporter, getbuf=tb.PyBUF_SIMPLE)
    assert (plain.format, plain.itemsize, plain.nbytes, plain.shape) == ("", 1, 144, ())
    for refused in (tb.PyBUF_WRITABLE, tb.PyBUF_F_CONTIGUOUS, tb.PyBUF_FULL):
        with pytest.raises(BufferError):
            tb.ndarray(exporter, getbuf=refused)
    empty = physical(crate().encode()).indices.obj
    assert tb.ndarray(empty, getbuf=tb.PyBUF_F_CONTIGUOUS).shape == (0, 3)
