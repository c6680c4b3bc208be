#pragma once
// The typed views of a PrpObject, one registry entry each. The module's class
// registration and PrpObject's as_* methods are both made from this table;
// adding a view is a row here, its file under views/ and its type slot in
// ModuleTypes.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>

#include "io/reader.hpp"
#include "python/errors.hpp"
#include "python/module_types.hpp"
#include "python/pickling.hpp"

namespace tessaly::py {

struct ViewEntry {
    TypeEntry type;
    const char* method;  // the PrpObject method
    const char* doc;  // its docstring, text signature first
    // The only class whose objects the method accepts, if any.
    std::optional<std::uint16_t> required_class;
    // A new view of the object's bytes, or nullptr with DecodeError set.
    PyObject* (*decode)(io::Bytes object);
    // A value class the view hands out, registered right after it.
    std::optional<TypeEntry> value_type;
};

// Each view's spec and decoder, defined in its file under views/.
extern PyType_Spec scene_object_spec;
extern PyType_Spec mipmap_spec;
extern PyType_Spec material_spec;
extern PyType_Spec layer_spec;
extern PyType_Spec python_file_mod_spec;
extern PyType_Spec python_param_spec;
extern PyType_Spec responder_mod_spec;
extern PyType_Spec physical_data_spec;
extern PyType_Spec sound_info_spec;

PyObject* decode_scene_object(io::Bytes object);
PyObject* decode_mipmap(io::Bytes object);
PyObject* decode_material(io::Bytes object);
PyObject* decode_layer(io::Bytes object);
PyObject* decode_python_file_mod(io::Bytes object);
PyObject* decode_responder_mod(io::Bytes object);
PyObject* decode_physical_data(io::Bytes object);
PyObject* decode_sound_info(io::Bytes object);

inline constexpr std::uint16_t kSceneObjectClass = 0x0001;

// In the order of the module's classes and of PrpObject's methods.
inline constexpr ViewEntry kViews[] = {
    {{&scene_object_spec, &ModuleTypes::scene_object},
     "as_scene_object",
     "as_scene_object($self)\n--\n\nParse as a SceneObject (if class_type matches).",
     kSceneObjectClass,
     decode_scene_object,
     std::nullopt},
    {{&mipmap_spec, &ModuleTypes::mipmap},
     "as_mipmap",
     "as_mipmap($self)\n--\n\nParse as a Mipmap texture.",
     std::nullopt,
     decode_mipmap,
     std::nullopt},
    {{&material_spec, &ModuleTypes::material},
     "as_material",
     "as_material($self)\n--\n\nParse as a Material (hsGMaterial).",
     std::nullopt,
     decode_material,
     std::nullopt},
    {{&layer_spec, &ModuleTypes::layer},
     "as_layer",
     "as_layer($self)\n--\n\nParse as a Layer (plLayer).",
     std::nullopt,
     decode_layer,
     std::nullopt},
    {{&python_file_mod_spec, &ModuleTypes::python_file_mod},
     "as_python_file_mod",
     "as_python_file_mod($self)\n--\n\nParse as a PythonFileMod.",
     std::nullopt,
     decode_python_file_mod,
     TypeEntry{&python_param_spec, &ModuleTypes::python_param}},
    {{&responder_mod_spec, &ModuleTypes::responder_mod},
     "as_responder",
     "as_responder($self)\n--\n\nParse as a ResponderModifier.",
     std::nullopt,
     decode_responder_mod,
     std::nullopt},
    {{&physical_data_spec, &ModuleTypes::physical_data},
     "as_physical",
     "as_physical($self)\n--\n\nParse as a plPXPhysical.",
     std::nullopt,
     decode_physical_data,
     std::nullopt},
    {{&sound_info_spec, &ModuleTypes::sound_info},
     "as_sound",
     "as_sound($self)\n--\n\nParse as a plWin32Sound.",
     std::nullopt,
     decode_sound_info,
     std::nullopt},
};

// PrpObject's methods: one as_* per entry, then the end marker.
PyMethodDef* view_methods();

// A new view of `type` holding convert(record), or DecodeError for a failed decode.
template <class Record, class Convert>
PyObject* view_from(Result<Record>&& record, PyTypeObject* type, Convert convert) {
    if (!record) return raise_decode_error(record.error());
    return box(type, convert(std::move(*record)));
}

}  // namespace tessaly::py
