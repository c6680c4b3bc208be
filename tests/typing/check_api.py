"""Type checkers run over this file (./dev test: mypy --strict and pyright); it is not executed.

Every class of the module is used, and the types the stubs give are checked with assert_type."""

import pathlib
from collections.abc import Iterator, Mapping
from typing import assert_type

import tessaly


def pages(path: str, data: bytes) -> None:
    page = tessaly.PrpFile.load(path)
    assert_type(page, tessaly.PrpFile)
    assert_type(tessaly.PrpFile.from_bytes(data), tessaly.PrpFile)
    assert_type(page.objects(), list[tessaly.PrpObject])
    assert_type(page.objects_of_type(0x0004), list[tessaly.PrpObject])
    assert_type(page.objects_by_name("plMipmap"), list[tessaly.PrpObject])
    assert_type(page.count_by_type(), dict[str, int])
    assert_type(page.find("Door"), list[tessaly.PrpObject])
    assert_type(page.find("Door", 0x0001), list[tessaly.PrpObject])
    assert_type(page.find("Door", class_type="plSceneObject"), list[tessaly.PrpObject])
    assert_type(page.to_bytes(), bytes)
    assert_type(page.save(path), None)
    assert_type(len(page), int)
    assert_type(iter(page), Iterator[tessaly.PrpObject])
    assert_type(page.age_name, str)
    assert_type(page.page_name, str)
    assert_type(page.path, str | None)
    assert_type(tessaly.VIEW_CLASSES, Mapping[int, str])
    assert_type(tessaly.CLASS_NAMES, Mapping[int, str])

    header = page.header
    assert_type(header, tessaly.PageHeaderInfo)
    assert_type(header.version, int)
    assert_type(header.sequence_number, int)
    assert_type(header.flags, int)
    assert_type(header.age_name, str)
    assert_type(header.page_name, str)
    assert_type(header.major_version, int)
    assert_type(header.checksum, int)
    assert_type(header.data_start, int)
    assert_type(header.index_start, int)

    for obj in page:
        assert_type(obj, tessaly.PrpObject)
        assert_type(obj.name, str)
        assert_type(obj.class_type, int)
        assert_type(obj.class_name, str)
        assert_type(obj.object_id, int)
        assert_type(obj.location_sequence, int)
        assert_type(obj.data, bytes | None)
        assert_type(obj.data_len, int)


def keys(page: tessaly.PrpFile, obj: tessaly.PrpObject) -> None:
    key = obj.key
    assert_type(key, tessaly.Key)
    assert_type(key.name, str)
    assert_type(key.class_type, int)
    assert_type(key.class_name, str)
    assert_type(key.object_id, int)
    assert_type(key.location_sequence, int)
    assert_type(key.location_flags, int)
    assert_type(key.load_mask, int | None)
    assert_type(key.clone_id, int)
    assert_type(key.clone_player_id, int)
    assert_type(key == obj.key, bool)
    assert_type(hash(key), int)
    assert_type(page.resolve(key), tessaly.PrpObject | None)
    assert_type(page.resolve(None), tessaly.PrpObject | None)
    shown = obj.view()
    if isinstance(shown, tessaly.SceneObject):
        assert_type(shown.name, str)


def views(obj: tessaly.PrpObject) -> None:
    scene_object = obj.as_scene_object()
    assert_type(scene_object, tessaly.SceneObject)
    assert_type(scene_object.name, str)
    assert_type(scene_object.draw_interface_names, list[str])
    assert_type(scene_object.coord_interface_name, str | None)
    assert_type(scene_object.modifier_names, list[str])

    mipmap = obj.as_mipmap()
    assert_type(mipmap, tessaly.Mipmap)
    assert_type(mipmap.name, str)
    assert_type(mipmap.width, int)
    assert_type(mipmap.height, int)
    assert_type(mipmap.num_levels, int)
    assert_type(mipmap.compression_type, int)
    assert_type(mipmap.dxt_type, int)
    assert_type(mipmap.total_size, int)
    assert_type(mipmap.pixel_data, bytes)

    material = obj.as_material()
    assert_type(material, tessaly.Material)
    assert_type(material.layer_names, list[str])

    layer = obj.as_layer()
    assert_type(layer, tessaly.Layer)
    assert_type(layer.name, str)
    assert_type(layer.texture_name, str | None)
    assert_type(layer.blend_flags, int)
    assert_type(layer.shade_flags, int)
    assert_type(layer.misc_flags, int)
    assert_type(layer.z_flags, int)
    assert_type(layer.uv_channel, int)
    assert_type(layer.opacity, float)
    assert_type(layer.preshade_color, list[float])
    assert_type(layer.runtime_color, list[float])
    assert_type(layer.ambient_color, list[float])
    assert_type(layer.specular_color, list[float])

    script = obj.as_python_file_mod()
    assert_type(script, tessaly.PythonFileMod)
    assert_type(script.name, str)
    assert_type(script.python_file, str)
    assert_type(script.receiver_names, list[str])
    assert_type(script.params, list[tessaly.PythonParam])
    param = script.params[0]
    assert_type(param.id, int)
    assert_type(param.param_type, str)
    assert_type(param.value, str)

    responder = obj.as_responder()
    assert_type(responder, tessaly.ResponderMod)
    assert_type(responder.name, str)
    assert_type(responder.num_states, int)
    assert_type(responder.cur_state, int)
    assert_type(responder.enabled, bool)
    assert_type(responder.key, tessaly.Key | None)
    assert_type(responder.states, list[tessaly.ResponderState])
    state = responder.states[0]
    assert_type(state.state_byte_1, int)
    assert_type(state.state_byte_2, int)
    assert_type(state.commands, list[tessaly.ResponderCommand])
    command = state.commands[0]
    assert_type(command.class_type, int)
    assert_type(command.class_name, str)
    assert_type(command.receivers, list[tessaly.Key])
    assert_type(command.notify_receivers, list[tessaly.Key] | None)
    assert_type(command.callbacks, list[tessaly.OneShotCallback] | None)
    assert_type(command.anim_name, str | None)
    assert_type(command.anim_bits, int | None)
    assert_type(command.sound_bits, int | None)
    assert_type(command.sound_value, int | None)
    assert_type(command.timer_value, int | None)
    assert_type(command.timer_float, float | None)
    assert_type(command.enable_bits, int | None)
    assert_type(command.trailing_byte, int)
    for callback in command.callbacks or []:
        assert_type(callback, tessaly.OneShotCallback)
        assert_type(callback.marker, str)
        assert_type(callback.key, tessaly.Key | None)
        assert_type(callback.user, int)

    physical = obj.as_physical()
    assert_type(physical, tessaly.PhysicalData)
    assert_type(physical.name, str)
    assert_type(physical.mass, float)
    assert_type(physical.friction, float)
    assert_type(physical.restitution, float)
    assert_type(physical.group, str)
    assert_type(physical.bounds_type, str)
    assert_type(physical.num_verts, int)
    assert_type(physical.num_faces, int)
    assert_type(physical.key, tessaly.Key | None)
    assert_type(physical.flags32, int)
    assert_type(physical.flags16, int)
    assert_type(physical.position, list[float])
    assert_type(physical.rotation, list[float])
    assert_type(physical.radius, float | None)
    assert_type(physical.extents, list[float] | None)
    assert_type(physical.offset, list[float] | None)
    assert_type(physical.vertices, memoryview)
    assert_type(physical.indices, memoryview)

    sound = obj.as_sound()
    assert_type(sound, tessaly.SoundInfo)
    assert_type(sound.name, str)
    assert_type(sound.sound_file, str)
    assert_type(sound.volume, float)
    assert_type(sound.is_3d, bool)
    assert_type(sound.auto_start, bool)
    assert_type(sound.looping, bool)
    assert_type(sound.min_distance, float)
    assert_type(sound.max_distance, float)


def whole_records(obj: tessaly.PrpObject) -> None:
    scene_object = obj.as_scene_object()
    assert_type(scene_object.key, tessaly.Key | None)
    assert_type(scene_object.draw_interface, tessaly.Key | None)
    assert_type(scene_object.sim_interface, tessaly.Key | None)
    assert_type(scene_object.coord_interface, tessaly.Key | None)
    assert_type(scene_object.audio_interface, tessaly.Key | None)
    assert_type(scene_object.generic_interfaces, list[tessaly.Key | None])
    assert_type(scene_object.modifiers, list[tessaly.Key | None])
    assert_type(scene_object.scene_node, tessaly.Key | None)
    assert_type(obj.as_mipmap().key, tessaly.Key | None)
    material = obj.as_material()
    assert_type(material.key, tessaly.Key | None)
    assert_type(material.layers, list[tessaly.Key | None])
    layer = obj.as_layer()
    assert_type(layer.key, tessaly.Key | None)
    assert_type(layer.texture, tessaly.Key | None)
    assert_type(layer.matrix, list[float] | None)
    assert_type(layer.uv_source, int)
    sound = obj.as_sound()
    assert_type(sound.key, tessaly.Key | None)
    assert_type(sound.buffer, tessaly.Key | None)
    assert_type(sound.first_reference, tessaly.Key | None)
    script = obj.as_python_file_mod()
    assert_type(script.key, tessaly.Key | None)
    assert_type(script.receivers, list[tessaly.Key | None])
    param = script.params[0]
    assert_type(param.kind, str)
    assert_type(param.typed_value, int | float | bool | str | tessaly.Key | None)


def ages(path: str, content: str) -> None:
    age = tessaly.AgeFile.load(path)
    assert_type(age, tessaly.AgeFile)
    assert_type(tessaly.AgeFile.parse("Corvenna", content), tessaly.AgeFile)
    assert_type(age.age_name, str)
    assert_type(age.sequence_prefix, int)
    assert_type(age.max_capacity, int)
    assert_type(age.day_length, float)
    assert_type(age.prp_filename("Harbor"), str | None)
    entry = age.pages[0]
    assert_type(entry, tessaly.PageEntry)
    assert_type(entry.name, str)
    assert_type(entry.seq_suffix, int)
    assert_type(entry.flags, int)
    assert_type(entry.auto_load, bool)


def state_descriptors(path: str) -> None:
    sdl = tessaly.SdlFile()
    assert_type(sdl.load_file(path), int)
    assert_type(sdl.load_directory(path), int)
    assert_type(len(sdl), int)
    found = sdl.find("Corvenna", 4)
    assert_type(found, tessaly.SdlDescriptor | None)
    if found is not None:
        assert_type(found.name, str)
        assert_type(found.version, int)
        variable = found.variables[0]
        assert_type(variable, tessaly.SdlVariable)
        assert_type(variable.name, str)
        assert_type(variable.var_type, str)
        assert_type(variable.count, int)
        assert_type(variable.default_value, str | None)


def value_error(error: ValueError) -> ValueError:
    return error


def os_error(error: OSError) -> OSError:
    return error


def page_error(error: tessaly.PageError) -> tessaly.PageError:
    return error


def not_found(error: FileNotFoundError) -> FileNotFoundError:
    return error


def permission(error: PermissionError) -> PermissionError:
    return error


def is_a_directory(error: IsADirectoryError) -> IsADirectoryError:
    return error


def module_level(error: Exception) -> None:
    assert_type(tessaly.class_name(0x004C), str)
    assert_type(tessaly.__version__, str)
    assert_type(tessaly.__all__, list[str])
    if isinstance(error, tessaly.DecodeError):
        assert_type(error.offset, int | None)
        assert_type(error, tessaly.DecodeError)
        assert_type(value_error(error), ValueError)
    if isinstance(error, tessaly.PageError):
        assert_type(error.offset, int | None)
        assert_type(error, tessaly.PageError)
        assert_type(os_error(error), OSError)
    if isinstance(error, tessaly.PageNotFoundError):
        assert_type(error.offset, int | None)
        assert_type(error.errno, int | None)
        assert_type(os_error(error), OSError)
        assert_type(not_found(error), FileNotFoundError)
    if isinstance(error, tessaly.PagePermissionError):
        assert_type(page_error(error), tessaly.PageError)
        assert_type(permission(error), PermissionError)
    if isinstance(error, tessaly.PageIsADirectoryError):
        assert_type(page_error(error), tessaly.PageError)
        assert_type(is_a_directory(error), IsADirectoryError)
    try:
        pass
    except tessaly.InternalError as internal:
        assert_type(internal, tessaly.InternalError)


def page_sets(path: str, page: tessaly.PrpFile, key: tessaly.Key) -> None:
    pages = tessaly.PageSet([page])
    assert_type(pages, tessaly.PageSet)
    assert_type(tessaly.PageSet.load_directory(path), tessaly.PageSet)
    assert_type(tessaly.PageSet.load_age(pathlib.Path(path)), tessaly.PageSet)
    assert_type(tessaly.PageSet.load_install(pathlib.Path(path)), tessaly.PageSet)
    assert_type(pages.pages, list[tessaly.PrpFile])
    assert_type(pages.age, tessaly.AgeFile | None)
    assert_type(pages.ages, list[tessaly.AgeFile])
    assert_type(pages.install, tessaly.Install | None)
    install = tessaly.Install.load(path)
    assert_type(install, tessaly.Install)
    assert_type(tessaly.Install.load(pathlib.Path(path)), tessaly.Install)
    assert_type(install.path, str)
    assert_type(install.dat, str)
    assert_type(install.sdl, str | None)
    assert_type(install.ages, list[tessaly.AgeFile])
    assert_type(install.age_paths, list[str])
    assert_type(install.unlisted, list[str])
    assert_type(install.load_age(0), tessaly.PageSet)
    assert_type(install.load_unlisted(), tessaly.PageSet)
    assert_type(pages.failures, list[tuple[str, tessaly.PageError]])
    assert_type(len(pages), int)
    assert_type(iter(pages), Iterator[tessaly.PrpFile])
    assert_type(pages.page_at(0x10021), tessaly.PrpFile | None)
    assert_type(pages.resolve(key), tessaly.PrpObject | None)
    assert_type(pages.find("Door", "plSceneObject"), list[tessaly.PrpObject])
    for obj in page:
        for reference in pages.references(obj):
            assert_type(reference, tessaly.Reference)
            assert_type(reference.source, tessaly.PrpObject)
            assert_type(reference.field, str)
            assert_type(reference.key, tessaly.Key)
            assert_type(reference.target, tessaly.PrpObject | None)
            assert_type(reference.external, bool)
            assert_type(reference.decoded, bool)
            assert_type(reference.elsewhere, bool)
        assert_type(pages.referrers(obj), list[tessaly.Reference])
    assert_type(pages.referrers(key), list[tessaly.Reference])
    assert_type(pages.dangling(), list[tessaly.Reference])
