"""Shows what a resource page holds: its header, its objects per class and the first objects."""

import sys

import tessaly

path = sys.argv[1] if len(sys.argv) > 1 else "sample/Kalamos_District_Courtyard.prp"
page = tessaly.PrpFile.load(path)
header = page.header
print(page)
print(header)
print(f"  sequence number 0x{header.sequence_number:08X}, checksum 0x{header.checksum:08X}")
print(f"  data at {header.data_start}, key index at {header.index_start}")

print("objects per class:")
for name, count in sorted(page.count_by_type().items()):
    print(f"  {count:4}  {name}")

print("first objects:")
for obj in page.objects()[:6]:
    print(f"  {obj!r}: id {obj.object_id}, {obj.data_len} bytes")

scene_objects = page.objects_by_name("plSceneObject")
print(f"{len(scene_objects)} scene objects: {', '.join(o.name for o in scene_objects)}")

print("typed views:")
for obj in scene_objects:
    scene = obj.as_scene_object()
    print(f"  {scene!r}: placed by {scene.coord_interface_name!r}, modifiers {scene.modifier_names}")
for obj in page.objects_by_name("hsGMaterial"):
    print(f"  {obj.as_material()!r}")
for obj in page.objects_by_name("plLayer"):
    layer = obj.as_layer()
    colour = ", ".join(f"{c:.2f}" for c in layer.preshade_color)
    print(f"  {layer!r}: UV channel {layer.uv_channel}, blend 0x{layer.blend_flags:X}, colour ({colour})")
for obj in page.objects_by_name("plMipmap"):
    texture = obj.as_mipmap()
    print(
        f"  {texture!r}: compression {texture.compression_type}, format {texture.dxt_type}, "
        f"{len(texture.pixel_data)} image bytes"
    )
for obj in page.objects_by_name("plWin32StaticSound"):
    sound = obj.as_sound()
    print(f"  {sound!r}: looping {sound.looping}, heard from {sound.min_distance} to {sound.max_distance}")
for obj in page.objects_by_name("plPythonFileMod"):
    script = obj.as_python_file_mod()
    print(f"  {script!r}: receivers {script.receiver_names}")
    for param in script.params[:5]:
        print(f"    {param!r}")
for obj in page.objects_by_name("plResponderModifier"):
    responder = obj.as_responder()
    print(f"  {responder!r}: current state {responder.cur_state}")
for obj in page.objects_by_name("plPXPhysical"):
    body = obj.as_physical()
    print(f"  {body!r}: friction {body.friction:.2f}, restitution {body.restitution:.2f}, {body.num_faces} faces")
assert page.to_bytes() == open(path, "rb").read()
print("written back byte for byte")
