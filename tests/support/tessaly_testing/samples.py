"""Realistic objects of the decoded classes, as a courtyard page stores them.
Each function takes keyword changes to its builder's fields."""

from __future__ import annotations

from tessaly_testing.objects import (
    AUDIO_INTERFACE,
    COORDINATE_INTERFACE,
    DRAW_INTERFACE,
    LAYER,
    MATERIAL,
    MIPMAP,
    OMNI_LIGHT,
    PYTHON_FILE_MOD,
    RESPONDER,
    SCENE_NODE,
    SCENE_OBJECT,
    SOFT_VOLUME,
    SOUND_BUFFER,
    STATIC_SOUND,
    Layer,
    Material,
    Mipmap,
    Ref,
    SceneObject,
    Sound,
    Synched,
    dxt_level_sizes,
)  # fmt: skip

LAYER_ANIMATION = 0x0043


def lamp(**changes) -> SceneObject:
    """A lamp: drawn, placed, heard, lit, scripted and animated by a responder."""
    fields = dict(
        self_key=Ref("Lamp", SCENE_OBJECT, 12),
        synched=Synched(0x50, ["kPos"], ["kVis", "kSnd"]),
        draw=Ref("Lamp", DRAW_INTERFACE, 13),
        coordinate=Ref("Lamp", COORDINATE_INTERFACE, 14, load_mask=0x12),
        audio=Ref("Lamp_Audio", AUDIO_INTERFACE, 15),
        generic=[Ref("Lamp_Light", OMNI_LIGHT, 16), None],
        modifiers=[Ref("cPythLamp", PYTHON_FILE_MOD, 17), None, Ref("RespLampOn", RESPONDER, 18, clone=(1, 9))],
        scene_node=Ref("Kalamos_District_Courtyard", SCENE_NODE, 1),
    )
    fields.update(changes)
    return SceneObject(**fields)


def image(n: int) -> bytes:
    """Stand-in image bytes."""
    return bytes((i * 31 + 7) & 0xFF for i in range(n))


def wood(width: int = 256, height: int = 128, levels: int = 9, **changes) -> Mipmap:
    """A DXT5 texture with all its levels (256 by 128 and nine levels unless given)."""
    total = sum(dxt_level_sizes(width, height, levels, 16))
    fields = dict(
        self_key=Ref("wood*1#0.hsm", MIPMAP, 3), width=width, height=height, levels=levels, pixels=image(total)
    )
    fields.update(changes)
    return Mipmap(**fields)


def stone(**changes) -> Material:
    """A stone material: its base layer, a moss layer on top, a lightmap piggyback."""
    fields = dict(
        self_key=Ref("Stone", MATERIAL, 20),
        layers=[Ref("Stone_Layer", LAYER, 21), Ref("Moss_Layer", LAYER, 22, load_mask=0x00)],
        piggybacks=[Ref("Stone_Lightmap", LAYER, 23)],
        synched=Synched(0x40, second=["kColor"]),
    )
    fields.update(changes)
    return Material(**fields)


def water(**changes) -> Layer:
    """An alpha-blended water layer with a scrolling UV transform on UV channel 1."""
    fields = dict(
        self_key=Ref("Water_Layer", LAYER, 31),
        texture=Ref("water_ripple*1#0.hsm", MIPMAP, 32),
        synched=Synched(0x40, second=["kOpacity"]),
        underlay=Ref("Water_LayerAnim", LAYER_ANIMATION, 30),
        blend_flags=0x00000001,
        clamp_flags=0x00000003,
        shade_flags=0x00004000,
        z_flags=0x00000002,
        misc_flags=0x00000080,
        matrix=[1, 0, 0, 0.25, 0, 1, 0, 0.5, 0, 0, 1, 0, 0, 0, 0, 1],
        preshade=(0.5, 0.6, 0.7, 1.0),
        runtime=(0.0, 0.0, 0.0, 1.0),
        ambient=(0.2, 0.25, 0.3, 1.0),
        specular=(1.0, 1.0, 1.0, 1.0),
        uv_source=0x00000001,
        opacity=0.75,
    )
    fields.update(changes)
    return Layer(**fields)


def fountain(**changes) -> Sound:
    """A looping 3D fountain sound fed by an ogg buffer, heard inside a soft region."""
    fields = dict(
        self_key=Ref("Fountain_Sound", STATIC_SOUND, 40),
        buffer=Ref("fountain_loop.ogg", SOUND_BUFFER, 42),
        first=Ref("FountainRegion", SOFT_VOLUME, 41),
        synched=Synched(0x40, second=["kVolume"]),
        max_distance=60,
        min_distance=5,
        volume=0.5,
        properties=0x05,
        fade_in=bytes(range(25)),
        fade_out=bytes(range(100, 125)),
        tail=b"\x00\x00\x00\x00\x01",
    )
    fields.update(changes)
    return Sound(**fields)
