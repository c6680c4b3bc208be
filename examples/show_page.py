"""Shows what a resource page holds: its header, its objects per class and the first objects."""

import sys

import tessaly

page = tessaly.PrpFile.load(sys.argv[1] if len(sys.argv) > 1 else "sample/sample.prp")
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
assert page.to_bytes() == open(sys.argv[1] if len(sys.argv) > 1 else "sample/sample.prp", "rb").read()
print("written back byte for byte")
