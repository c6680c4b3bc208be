#pragma once
// The typed views of a PrpObject, one registry entry each: what is Python's of
// each row of the table of object classes (resource/prp/object_classes.hpp),
// which says what classes each view shows and checks. The module's class
// registration and PrpObject's as_* methods are both made from this table;
// adding a view is a row there and here, its file under views/ and its type
// slot in ModuleTypes.

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <type_traits>

#include "io/reader.hpp"
#include "python/errors.hpp"
#include "python/module_types.hpp"
#include "python/notebook.hpp"
#include "python/pickling.hpp"
#include "resource/prp/object_classes.hpp"
#include "util/byte_buffer.hpp"

namespace tessaly::py {

// What a view holds on to besides its record. Views whose values are all
// copies keep nothing of the page alive (a Mipmap, whose record owns its
// image copy, keeps only the bytes before the image, which its decoder copies);
// the others keep their PrpObject.
enum class ViewKeeps { Page, Copy, Nothing };

// What a view is made from: the PrpObject (borrowed; it keeps its page alive),
// the object's bytes within that page, and what the view keeps of them.
struct ViewSource {
    PyObject* object;
    io::Bytes bytes;
    ViewKeeps keeps;
};

// The head of every view: the PrpObject (ViewKeeps::Page) or a private copy of
// the object's bytes (ViewKeeps::Copy), and `bytes`, the object's bytes in
// either (for a Mipmap, the bytes before its image). Attributes may decode again from
// `bytes` what the record leaves out, and a view can be made anew from them.
// A copy of up to kInlineCopyBytes lies in the view's own memory, right after
// the view, rather than in `copy`.
struct ViewHead {
    Ref object;
    ByteBuffer copy;
    io::Bytes bytes;

    static constexpr std::size_t kInlineCopyBytes = 512;
    // How many bytes the view of `source` keeps after itself.
    static std::size_t inline_bytes(const ViewSource& source) {
        const bool inline_copy = source.keeps == ViewKeeps::Copy && source.bytes.size() <= kInlineCopyBytes;
        return inline_copy ? source.bytes.size() : 0;
    }
    // The head of a view of `source` whose inline_bytes(source) bytes after it start at `after`
    // (inline: every view is made with one).
    static ViewHead of(const ViewSource& source, std::uint8_t* after) {
        ViewHead head;
        switch (source.keeps) {
            case ViewKeeps::Page:
                head.object = Ref::borrow(source.object);
                head.bytes = source.bytes;
                break;
            case ViewKeeps::Copy:
                if (source.bytes.size() > kInlineCopyBytes) {
                    head.copy = ByteBuffer::copy_of(source.bytes);
                    head.bytes = head.copy.bytes();
                } else {
                    if (!source.bytes.empty()) std::memcpy(after, source.bytes.data(), source.bytes.size());
                    head.bytes = {after, source.bytes.size()};
                }
                break;
            case ViewKeeps::Nothing: break;
        }
        return head;
    }
};
template <class Record>
struct ViewOf : ViewHead {
    Record record;
};

template <class Record>
const Record& record_of(PyObject* self) {
    return unbox<ViewOf<Record>>(self).record;
}
// The head of any view, whatever its record.
inline const ViewHead& view_head(PyObject* self) { return unbox<ViewHead>(self); }

// The `key` getter of every view: its self key, read again from the view's
// bytes, which start with the class prefix and the self key whatever the
// record; a Key, or None for a null self key.
PyObject* get_self_key(PyObject* self, void*);
// A key's name (the self key's, a layer's texture's), decoded from the view's
// bytes at `name_at`, where the summary its as_* call read found it (0 for a
// null key, whose name is empty), with no other field read again; nullopt
// with the exception set.
std::optional<std::string> stored_name_at(PyObject* self, std::uint64_t name_at);
// The same name decoded straight onto the end of `repr`; false with the exception set.
bool append_stored_name(ReprText& repr, PyObject* self, std::uint64_t name_at);
// The same in the quoted form of ReprText::quoted.
bool append_stored_name_quoted(ReprText& repr, PyObject* self, std::uint64_t name_at);
// What a view's attribute raises when the bytes that its as_* call checked
// do not decode again; never expected.
PyObject* raise_redecode_failure(const Error& error);

struct ViewEntry {
    TypeEntry type;
    const char* method;  // the PrpObject method
    const char* doc;  // its docstring, text signature first
    // Its row of the table of object classes: the classes view() shows with it, its class check.
    prp::ObjectView view;
    // A new view of the object, or nullptr with DecodeError set.
    PyObject* (*decode)(const ViewSource& source);
    ViewKeeps keeps;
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
// The nested classes of ResponderMod, and the array exporter of PhysicalData.
extern PyType_Spec responder_state_spec;
extern PyType_Spec responder_command_spec;
extern PyType_Spec one_shot_callback_spec;
extern PyType_Spec stored_array_spec;

PyObject* decode_scene_object(const ViewSource& source);
PyObject* decode_mipmap(const ViewSource& source);
PyObject* decode_material(const ViewSource& source);
PyObject* decode_layer(const ViewSource& source);
PyObject* decode_python_file_mod(const ViewSource& source);
PyObject* decode_responder_mod(const ViewSource& source);
PyObject* decode_physical_data(const ViewSource& source);
PyObject* decode_sound_info(const ViewSource& source);

// In the order of the module's classes and of PrpObject's methods.
inline constexpr ViewEntry kViews[] = {
    {{&scene_object_spec, &ModuleTypes::scene_object},
     "as_scene_object",
     "as_scene_object($self)\n--\n\nParse as a SceneObject (if class_type matches).",
     prp::ObjectView::SceneObject,
     decode_scene_object,
     ViewKeeps::Page,
     std::nullopt},
    {{&mipmap_spec, &ModuleTypes::mipmap},
     "as_mipmap",
     "as_mipmap($self)\n--\n\nParse as a Mipmap texture.",
     prp::ObjectView::Mipmap,
     decode_mipmap,
     ViewKeeps::Nothing,
     std::nullopt},
    {{&material_spec, &ModuleTypes::material},
     "as_material",
     "as_material($self)\n--\n\nParse as a Material (hsGMaterial).",
     prp::ObjectView::Material,
     decode_material,
     ViewKeeps::Copy,
     std::nullopt},
    {{&layer_spec, &ModuleTypes::layer},
     "as_layer",
     "as_layer($self)\n--\n\nParse as a Layer (plLayer).",
     prp::ObjectView::Layer,
     decode_layer,
     ViewKeeps::Copy,
     std::nullopt},
    {{&python_file_mod_spec, &ModuleTypes::python_file_mod},
     "as_python_file_mod",
     "as_python_file_mod($self)\n--\n\nParse as a PythonFileMod.",
     prp::ObjectView::PythonFileMod,
     decode_python_file_mod,
     ViewKeeps::Page,
     TypeEntry{&python_param_spec, &ModuleTypes::python_param}},
    {{&responder_mod_spec, &ModuleTypes::responder_mod},
     "as_responder",
     "as_responder($self)\n--\n\nParse as a ResponderModifier.",
     prp::ObjectView::Responder,
     decode_responder_mod,
     ViewKeeps::Page,
     std::nullopt},
    {{&physical_data_spec, &ModuleTypes::physical_data},
     "as_physical",
     "as_physical($self)\n--\n\nParse as a plPXPhysical.",
     prp::ObjectView::Physical,
     decode_physical_data,
     ViewKeeps::Page,
     std::nullopt},
    {{&sound_info_spec, &ModuleTypes::sound_info},
     "as_sound",
     "as_sound($self)\n--\n\nParse as a plWin32Sound.",
     prp::ObjectView::Sound,
     decode_sound_info,
     ViewKeeps::Copy,
     std::nullopt},
};

// One entry per row of the table of object classes, in its order: a view's entry is kViews[its view].
constexpr bool views_match_object_classes() {
    if (std::size(kViews) != std::size(prp::kObjectClasses)) return false;
    for (std::size_t i = 0; i < std::size(kViews); ++i) {
        if (kViews[i].view != prp::kObjectClasses[i].view) return false;
    }
    return true;
}
static_assert(views_match_object_classes());

// PrpObject's methods: one as_* per entry, view(), __reduce__, _repr_html_, then the end marker.
PyMethodDef* view_methods();

// The module's VIEW_CLASSES: a read-only mapping of each class that view()
// shows to the name of its view's type, in class order; nullptr with an
// exception set on failure.
PyObject* new_view_classes();

// The views' __reduce__ (and _repr_html_, see notebook.hpp): (_restore_view, (object, method)) for a view that
// keeps its object, (_restore_view, (data, method)) with the object's bytes
// for one that keeps a copy of them. A Mipmap has its own.
PyObject* reduce_view(PyObject* self, PyObject*);
inline PyMethodDef view_pickling[] = {
    {"__reduce__", reduce_view, METH_NOARGS, nullptr},
    kReprHtmlMethod,
    {nullptr, nullptr, 0, nullptr},
};

// A new view of `type` holding convert(record), or DecodeError for a failed decode.
// Every view's type holds its Boxed<ViewOf<...>> alone, with a small copy of the
// object's bytes after it (freed with it by PyObject_Free); the memory is
// taken as it comes, as box_exact takes it.
template <class Record, class Convert>
PyObject* view_from(const ViewSource& source, Result<Record>&& record, PyTypeObject* type, Convert convert) {
    if (!record) return raise_decode_error(record.error());
    using Shown = std::decay_t<decltype(convert(std::move(*record)))>;
    using View = Boxed<ViewOf<Shown>>;
    // view_head reads any view through the head's own offset.
    static_assert(alignof(ViewOf<Shown>) <= alignof(ViewHead));
    void* memory = PyObject_Malloc(sizeof(View) + ViewHead::inline_bytes(source));
    if (!memory) return PyErr_NoMemory();
    PyObject* self = PyObject_Init(static_cast<PyObject*>(memory), type);
    auto* after = static_cast<std::uint8_t*>(memory) + sizeof(View);
    try {
        new (&reinterpret_cast<View*>(self)->value)
            ViewOf<Shown>{ViewHead::of(source, after), convert(std::move(*record))};
    } catch (...) {
        // Nothing of the view was made: its memory and its reference to the type go back.
        PyObject_Free(memory);
        Py_DECREF(type);
        throw;
    }
    return self;
}

}  // namespace tessaly::py
