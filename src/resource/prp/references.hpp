#pragma once
// The references an object's bytes hold: every key-valued attribute of its
// typed view, with the attribute path that reaches it on the view
// ("modifiers[1]", "states[0].commands[2].receivers[0]", ...). Null
// references are left out; the object's own key is no reference.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/uoid.hpp"
#include "io/reader.hpp"

namespace tessaly::prp {

// The attributes that hold references, in the order their views list them.
enum class ReferenceField : std::uint8_t {
    // SceneObject
    DrawInterface,
    SimInterface,
    CoordInterface,
    AudioInterface,
    GenericInterfaces,  // [first]
    Modifiers,  // [first]
    SceneNode,
    // Material
    Layers,  // [first]
    // Layer
    Texture,
    Underlay,
    // PythonFileMod
    ParamValue,  // params[first].typed_value
    Receivers,  // [first]
    // ResponderMod: states[first].commands[second]. ...[third]
    CommandReceivers,
    CommandNotifyReceivers,
    CallbackKey,  // ....callbacks[third].key
    // SoundInfo
    Buffer,
    FirstReference,
    // An object without a view: a key of the set found in its bytes, at offset `first` (data[0x1a])
    Data,
};

// Where a reference lies on its view: the attribute and up to three list indexes.
struct FieldPath {
    ReferenceField field = ReferenceField::DrawInterface;
    std::uint32_t first = 0;
    std::uint32_t second = 0;
    std::uint32_t third = 0;

    friend bool operator==(const FieldPath&, const FieldPath&) = default;
};

// The attribute path as Python code spells it on the view; for a found key, data[0x..] with its
// offset in lowercase hexadecimal.
std::string field_text(const FieldPath& path);

// Whether the reference was read from a view (all but those found in the bytes of objects without one).
inline bool decoded_field(const FieldPath& path) { return path.field != ReferenceField::Data; }

// Whether objects of `class_type` are looked through for keys of a set: those of a class without a view.
bool has_found_references(std::uint16_t class_type);

struct ObjectReference {
    FieldPath field;
    Uoid key;
};

// The bytes of the safe string at `at` of `bytes`, whole (length word included), or none when they do
// not fit.
io::Bytes stored_safe_string(io::Bytes bytes, std::uint64_t at);

// Whether objects of `class_type` have a view that may hold references (the table of object
// classes, object_classes.hpp, names their readers).
bool has_references(std::uint16_t class_type);

// The references of an object of `class_type` (its whole bytes, class prefix
// included), in view order. Fails exactly when the object's view does not
// decode; a class without references gives none.
Result<std::vector<ObjectReference>> object_references(std::uint16_t class_type, io::Bytes object);

// The text of a stored name (its safe string whole, as stored_safe_string gives it), decoded into
// `buffer`; empty where it does not read.
std::string_view stored_name_text(io::Bytes stored, std::string& buffer);

// A reference's key as `visit_references` hands it over: what resolving
// compares, with the name either decoded already or left as stored in the
// object's bytes until asked for.
struct VisitedKey {
    std::uint32_t location_sequence = 0;
    std::uint16_t class_type = 0;
    std::uint32_t object_id = 0;
    const std::string* decoded = nullptr;
    io::Bytes stored{};  // the stored name's bytes (its safe string whole), none when the name came decoded

    // The name: the decoded one, or the stored one decoded into `buffer`.
    [[nodiscard]] std::string_view name(std::string& buffer) const {
        return decoded ? std::string_view(*decoded) : stored_name_text(stored, buffer);
    }
    [[nodiscard]] io::Bytes stored_name() const { return stored; }
};

// The same references as object_references handed one by one to `visit`, in
// the same order, with the same outcome; the key passed is valid only during
// the call. On failure `visit` may have seen some of the references: the
// caller drops them. Scene objects, layers, materials, sounds and Python file
// modifiers are read without building their record or decoding their keys'
// names; responders are read whole.
using ReferenceVisitor = std::function<void(const FieldPath&, const VisitedKey&)>;
Status visit_references(std::uint16_t class_type, io::Bytes object, const ReferenceVisitor& visit);

// Each view's readers, which the table of object classes names: the references of its record, and
// where the view has one, the visitor form that reads them with the same checks.
Result<std::vector<ObjectReference>> scene_object_references(io::Bytes object);
Result<std::vector<ObjectReference>> material_references(io::Bytes object);
Result<std::vector<ObjectReference>> layer_references(io::Bytes object);
Result<std::vector<ObjectReference>> python_file_mod_references(io::Bytes object);
Result<std::vector<ObjectReference>> responder_references(io::Bytes object);
Result<std::vector<ObjectReference>> sound_references(io::Bytes object);
Status visit_scene_object_references(io::Bytes object, const ReferenceVisitor& visit);
Status visit_material_references(io::Bytes object, const ReferenceVisitor& visit);
Status visit_layer_references(io::Bytes object, const ReferenceVisitor& visit);
Status visit_python_file_mod_references(io::Bytes object, const ReferenceVisitor& visit);
Status visit_sound_references(io::Bytes object, const ReferenceVisitor& visit);

}  // namespace tessaly::prp
