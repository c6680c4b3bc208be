/*
 * Lists the keys an object refers to, with the field that holds each, in two ways.
 * object_references parses the whole record and gathers its keys through a Collector;
 * visit_references prefers the class's visitor, which walks the stored bytes and leaves the names
 * undecoded. The two have to agree on the order of the references, so a visitor whose class stores
 * its keys in another order than the record lists them holds keys back or reads them twice. Both
 * pick their functions through find_object_class, and field_text turns the resulting field paths
 * into text.
 */
#include "resource/prp/references.hpp"

#include <bit>
#include <charconv>
#include <string_view>
#include <variant>

#include "core/class_prefix.hpp"
#include "core/stored_key.hpp"
#include "core/synched_object.hpp"
#include "io/safe_string.hpp"
#include "resource/prp/object_classes.hpp"
#include "resource/prp/objects/layer.hpp"
#include "resource/prp/objects/material.hpp"
#include "resource/prp/objects/python_file_mod.hpp"
#include "resource/prp/objects/responder.hpp"
#include "resource/prp/objects/scene_object.hpp"
#include "resource/prp/objects/sound.hpp"

namespace tessaly::prp {

namespace {

// A list entry's key, whether the list keeps its null entries or not.
const Uoid* present(const Uoid& key) { return &key; }
// The pointer leads into the list's own entry, so it holds no longer than the list does.
const Uoid* present(const std::optional<Uoid>& key) { return key ? &*key : nullptr; }

// Gathers references in the order of the calls. That order is part of the result:
// IndexedReference::ordinal is a place in it, so moving a call renumbers the references after it.
class Collector {
public:
    void add(const std::optional<Uoid>& key, ReferenceField field, std::uint32_t first = 0, std::uint32_t second = 0,
             std::uint32_t third = 0) {
        // A null key adds nothing and takes no place in `out`.
        if (key) add(*key, field, first, second, third);
    }
    void add(const Uoid& key, ReferenceField field, std::uint32_t first = 0, std::uint32_t second = 0,
             std::uint32_t third = 0) {
        out.push_back({FieldPath{field, first, second, third}, key});
    }
    // Every present entry of `list`, named by its place in the list.
    template <class List>
    void add_list(const List& list, ReferenceField field, std::uint32_t first = 0, std::uint32_t second = 0) {
        std::uint32_t index = 0;
        for (const auto& entry : list) {
            if (const Uoid* key = present(entry)) {
                // These four lists stand directly in their object, so the index goes into `first`;
                // the others lie inside a command of a state and put it into `third`. Modifier 2
                // becomes (2, 0, 0), while receiver 2 of command 1 in state 0 becomes (0, 1, 2).
                // field_text reads the numbers back from the same places.
                if (field == ReferenceField::GenericInterfaces || field == ReferenceField::Modifiers ||
                    field == ReferenceField::Layers || field == ReferenceField::Receivers) {
                    add(*key, field, index);
                } else {
                    add(*key, field, first, second, index);
                }
            }
            // Null entries count too: in a list of a null and a key, the key has index 1, its
            // place as stored.
            ++index;
        }
    }

    std::vector<ObjectReference> out;
};

// visit_scene_object_references yields the same fields in this order; change both together.
std::vector<ObjectReference> collect_scene_object(SceneObjectRecord&& record) {
    Collector c;
    c.add(record.draw_interface, ReferenceField::DrawInterface);
    c.add(record.simulation_interface, ReferenceField::SimInterface);
    c.add(record.coordinate_interface, ReferenceField::CoordInterface);
    c.add(record.audio_interface, ReferenceField::AudioInterface);
    c.add_list(record.generic_interfaces, ReferenceField::GenericInterfaces);
    c.add_list(record.modifiers, ReferenceField::Modifiers);
    c.add(record.scene_node, ReferenceField::SceneNode);
    return std::move(c.out);
}

// Parameters come before receivers here, although the object stores them the other way round.
std::vector<ObjectReference> collect_python_file_mod(PythonFileModRecord&& record) {
    Collector c;
    std::uint32_t index = 0;
    for (const PythonParam& param : record.params) {
        if (const auto* key = std::get_if<std::optional<Uoid>>(&param.value)) {
            c.add(*key, ReferenceField::ParamValue, index);
        }
        // Counts parameters of other kinds as well, so a key after one plain number is params[1],
        // not params[0].
        ++index;
    }
    c.add_list(record.receivers, ReferenceField::Receivers);
    return std::move(c.out);
}

// Numbers each reference by state, command and entry. Within one command the receivers come first,
// then the notify receivers, then the callback keys.
std::vector<ObjectReference> collect_responder(ResponderRecord&& record) {
    Collector c;
    std::uint32_t s = 0;
    for (const ResponderState& state : record.states) {
        std::uint32_t n = 0;
        for (const ResponderCmd& cmd : state.commands) {
            c.add_list(cmd.receivers, ReferenceField::CommandReceivers, s, n);
            c.add_list(cmd.notify_receivers, ReferenceField::CommandNotifyReceivers, s, n);
            std::uint32_t k = 0;
            for (const OneShotCallback& callback : cmd.callbacks) {
                // k advances for a callback without a key too, so the index stays the callback's
                // place in its command.
                c.add(callback.callback_key, ReferenceField::CallbackKey, s, n, k++);
            }
            ++n;
        }
        ++s;
    }
    return std::move(c.out);
}

// Passes a parse error on unchanged, and otherwise hands the record over to `convert`, which may
// take it apart.
template <class Record, class Convert>
Result<std::vector<ObjectReference>> collected(Result<Record>&& record, Convert convert) {
    if (!record) return std::unexpected(std::move(record).error());
    return convert(std::move(*record));
}

// A key reference read with the checks of read_key_uoid, its name left where
// it lies in `object`; none for a null reference.
Result<std::optional<VisitedKey>> read_visited_key(io::Reader& in, io::Bytes object) {
    // `in` must read `object` from its start, as its positions are used below to index `object`
    // directly.
    const std::uint64_t at = in.position();
    // A reference wholly within the bytes is taken by its lengths, as skip_key_reference takes it.
    if (const auto end = whole_reference_end(object, at)) {
        // Moves past the whole reference first, so the reader stands at the next field for a null
        // reference as well. The indexing below has no checks of its own and relies on
        // whole_reference_end having found the reference within `object`.
        in.seek(*end);
        if (object[at] == 0) return std::optional<VisitedKey>();
        const auto u16_at = [&](std::uint64_t i) {
            return static_cast<std::uint16_t>(object[i] | (object[i + 1] << 8));
        };
        const auto u32_at = [&](std::uint64_t i) {
            return std::uint32_t{u16_at(i)} | (std::uint32_t{u16_at(i + 2)} << 16);
        };
        // The non-null and contents bytes, location and its flags, the load mask when stored, class type and id.
        const std::uint64_t class_at = at + 8 + ((object[at + 1] & kKeyHasLoadMask) ? 1 : 0);
        // With the reference at 0 and no load mask, the class type lies at 8, the object id at 10
        // and the name at 14; a stored load mask moves each of them up by one.
        const std::uint64_t name_at = class_at + 6;
        // The low 12 bits of the length word count the bytes after it: 0xF005 gives 2 + 5 = 7. The
        // length word stays in the view because stored_name_text reads it again.
        const std::uint64_t name_size = 2 + (u16_at(name_at) & 0x0FFFu);
        return VisitedKey{u32_at(at + 2), u16_at(class_at), u32_at(class_at + 2), nullptr,
                          object.subspan(static_cast<std::size_t>(name_at), static_cast<std::size_t>(name_size))};
    }
    // Without a known end the fields are read one at a time, so that a reference running past the
    // bytes fails with the reader's own error.
    TRY(non_null, in.read_u8());
    if (non_null == 0) return std::optional<VisitedKey>();
    KeyWithoutName key;
    TRY_VOID(read_stored_key(in, key));
    return VisitedKey{key.location_sequence, key.class_type, key.object_id, nullptr,
                      stored_safe_string(object, key.name_at)};
}

// Leaves the second and third numbers zero, so it does not suit the lists inside a responder's
// commands.
void visit_present(const std::optional<VisitedKey>& key, ReferenceField field, std::uint32_t index,
                   const ReferenceVisitor& visit) {
    if (key) visit(FieldPath{field, index, 0, 0}, *key);
}

}  // namespace

// The view returned points into `buffer` and holds until that is changed. A name that does not
// read gives an empty view, not an error.
std::string_view stored_name_text(io::Bytes stored, std::string& buffer) {
    io::Reader in(stored);
    // The reference was stepped over with the same checks: its name reads again.
    if (!io::read_safe_string_into(in, buffer)) buffer.clear();
    return buffer;
}

// Returns the string as stored, its length word included, or an empty view when it does not lie
// whole at `at`.
io::Bytes stored_safe_string(io::Bytes bytes, std::uint64_t at) {
    io::Reader in(bytes);
    in.seek(at);
    if (!io::skip_safe_string(in)) return {};
    return bytes.subspan(static_cast<std::size_t>(at), static_cast<std::size_t>(in.position() - at));
}

// A class without references succeeds with no calls. A visitor from the class table may call
// `visit` before it meets a bad field, so on failure the caller must be ready to drop what it was
// given; the way through `references` decodes the whole object before the first call.
Status visit_references(std::uint16_t class_type, io::Bytes object, const ReferenceVisitor& visit) {
    const ObjectClass* row = find_object_class(class_type);
    if (!row || !row->references) return {};
    if (row->visit) return row->visit(object, visit);
    TRY(references, row->references(object));
    for (const ObjectReference& reference : references) {
        const Uoid& k = reference.key;
        // The name pointer leads into `references`, which ends with this function, so `visit` must
        // copy a name it wants to keep.
        visit(reference.field, VisitedKey{k.location_sequence, k.class_type, k.object_id, &k.name});
    }
    return {};
}

// Writes the path as a reader would spell it: CallbackKey with (1, 0, 2) becomes
// states[1].commands[0].callbacks[2].key.
std::string field_text(const FieldPath& path) {
    std::string out;
    auto name = [&](std::string_view text) { out.append(text); };
    auto at = [&](std::uint32_t i) {
        out.push_back('[');
        out.append(std::to_string(i));
        out.push_back(']');
    };
    auto command = [&](std::string_view list) {
        name("states");
        at(path.first);
        name(".commands");
        at(path.second);
        name(list);
        at(path.third);
    };
    switch (path.field) {
        case ReferenceField::DrawInterface: name("draw_interface"); break;
        case ReferenceField::SimInterface: name("sim_interface"); break;
        case ReferenceField::CoordInterface: name("coord_interface"); break;
        case ReferenceField::AudioInterface: name("audio_interface"); break;
        case ReferenceField::GenericInterfaces:
            name("generic_interfaces");
            at(path.first);
            break;
        case ReferenceField::Modifiers:
            name("modifiers");
            at(path.first);
            break;
        case ReferenceField::SceneNode: name("scene_node"); break;
        case ReferenceField::Layers:
            name("layers");
            at(path.first);
            break;
        case ReferenceField::Texture: name("texture"); break;
        case ReferenceField::Underlay: name("underlay"); break;
        case ReferenceField::ParamValue:
            name("params");
            at(path.first);
            name(".typed_value");
            break;
        case ReferenceField::Receivers:
            name("receivers");
            at(path.first);
            break;
        case ReferenceField::CommandReceivers: command(".receivers"); break;
        case ReferenceField::CommandNotifyReceivers: command(".notify_receivers"); break;
        case ReferenceField::CallbackKey:
            command(".callbacks");
            name(".key");
            break;
        case ReferenceField::Buffer: name("buffer"); break;
        case ReferenceField::FirstReference: name("first_reference"); break;
        case ReferenceField::Data: {
            // Eight digits hold any 32-bit value in base 16, so the conversion cannot run out of
            // room; 420 is written as data[0x1a4].
            char digits[8];
            const auto written = std::to_chars(digits, digits + sizeof digits, path.first, 16);
            name("data[0x");
            name(std::string_view(digits, static_cast<std::size_t>(written.ptr - digits)));
            name("]");
            break;
        }
    }
    return out;
}

// True for a class with no row in the table at all. A class with a row but no reference function
// answers false both here and in has_references.
bool has_found_references(std::uint16_t class_type) { return find_object_class(class_type) == nullptr; }

bool has_references(std::uint16_t class_type) {
    const ObjectClass* row = find_object_class(class_type);
    return row && row->references;
}

Result<std::vector<ObjectReference>> object_references(std::uint16_t class_type, io::Bytes object) {
    const ObjectClass* row = find_object_class(class_type);
    // An empty list, not an error: a caller that must tell "holds none" from "class not known"
    // asks has_found_references.
    if (!row || !row->references) return std::vector<ObjectReference>{};
    return row->references(object);
}

Result<std::vector<ObjectReference>> scene_object_references(io::Bytes object) {
    return collected(parse_scene_object(object), collect_scene_object);
}

Result<std::vector<ObjectReference>> material_references(io::Bytes object) {
    return collected(parse_material(object), [](MaterialRecord&& record) {
        Collector c;
        c.add_list(record.layers, ReferenceField::Layers);
        return std::move(c.out);
    });
}

// The texture comes first here though the underlay is stored first; visit_layer_references keeps
// to this order.
Result<std::vector<ObjectReference>> layer_references(io::Bytes object) {
    return collected(parse_layer(object), [](LayerRecord&& record) {
        Collector c;
        c.add(record.texture, ReferenceField::Texture);
        c.add(record.underlay, ReferenceField::Underlay);
        return std::move(c.out);
    });
}

Result<std::vector<ObjectReference>> python_file_mod_references(io::Bytes object) {
    return collected(parse_python_file_mod(object, UnknownParams::Quiet), collect_python_file_mod);
}

Result<std::vector<ObjectReference>> responder_references(io::Bytes object) {
    return collected(parse_responder(object), collect_responder);
}

Result<std::vector<ObjectReference>> sound_references(io::Bytes object) {
    return collected(parse_sound(object), [](SoundRecord&& record) {
        Collector c;
        c.add(record.sound_buffer, ReferenceField::Buffer);
        c.add(record.first_reference, ReferenceField::FirstReference);
        return std::move(c.out);
    });
}

// A scene object's references, read with the checks of parse_scene_object
// (the preamble stepped over as the summary form does, each key as
// skip_key_reference takes it).
Status visit_scene_object_references(io::Bytes object, const ReferenceVisitor& visit) {
    io::Reader in(object);
    TRY_VOID(skip_class_prefix(in));
    TRY_VOID(skip_key_reference(in));  // self
    TRY_VOID(skip_synched_object(in));
    auto one = [&](ReferenceField field, std::uint32_t index) -> Status {
        // The key is read even when it turns out null, since that is what moves the reader to the
        // next field.
        TRY(key, read_visited_key(in, object));
        visit_present(key, field, index, visit);
        return {};
    };
    for (ReferenceField field : {ReferenceField::DrawInterface, ReferenceField::SimInterface,
                                 ReferenceField::CoordInterface, ReferenceField::AudioInterface}) {
        TRY_VOID(one(field, 0));
    }
    for (ReferenceField field : {ReferenceField::GenericInterfaces, ReferenceField::Modifiers}) {
        // Nothing is reserved for the count, so one larger than the object can hold ends at the
        // first key that fails to read.
        TRY(count, in.read_u32());
        for (std::uint32_t i = 0; i < count; ++i) TRY_VOID(one(field, i));
    }
    return one(ReferenceField::SceneNode, 0);
}

// A layer's references with the checks of parse_layer: the underlay is stored
// before the texture, which the view lists first.
Status visit_layer_references(io::Bytes object, const ReferenceVisitor& visit) {
    io::Reader in(object);
    TRY_VOID(skip_synched_start(in, ClassPrefix::Check));
    // Held back until the texture is read, so a failure in between comes before any call of
    // `visit`.
    TRY(underlay, read_visited_key(in, object));
    TRY_VOID(in.skip(5 * 4));  // the state words
    // Decides how far the texture is: 80 bytes on when this is zero, 144 when a matrix of 64 bytes
    // comes first.
    TRY(matrix, in.read_u8());
    // The matrix when stored, the four colours, the UV source, opacity, LOD bias and specular power.
    TRY_VOID(in.skip((matrix != 0 ? 16 * 4 : 0) + 16 * 4 + 4 * 4));
    TRY(texture, read_visited_key(in, object));
    visit_present(texture, ReferenceField::Texture, 0, visit);
    visit_present(underlay, ReferenceField::Underlay, 0, visit);
    return {};
}

// A material's layers with the checks of parse_material.
Status visit_material_references(io::Bytes object, const ReferenceVisitor& visit) {
    io::Reader in(object);
    TRY_VOID(skip_synched_start(in, ClassPrefix::Check));
    TRY_VOID(in.skip(8));  // two flag words
    TRY(layer_count, in.read_u32());
    TRY_VOID(in.skip(4));
    for (std::uint32_t i = 0; i < layer_count; ++i) {
        TRY(layer, read_visited_key(in, object));
        // `i` counts null layers too, as add_list does.
        visit_present(layer, ReferenceField::Layers, i, visit);
    }
    return {};
}

// A sound's references with the checks of parse_sound: its first reference is
// stored before its buffer, which the view lists first.
Status visit_sound_references(io::Bytes object, const ReferenceVisitor& visit) {
    io::Reader in(object);
    TRY_VOID(skip_synched_start(in, ClassPrefix::Skip));
    TRY_VOID(in.skip(97));  // the fixed fields
    // Read in stored order and visited in the record's order; swapping the two reads would give
    // each field the other's key.
    TRY(first, read_visited_key(in, object));
    TRY(buffer, read_visited_key(in, object));
    visit_present(buffer, ReferenceField::Buffer, 0, visit);
    visit_present(first, ReferenceField::FirstReference, 0, visit);
    return {};
}

// A Python file modifier's references with the checks of parse_python_file_mod: its receivers are stored
// before its parameters, which the view lists first, so they are read again after them.
Status visit_python_file_mod_references(io::Bytes object, const ReferenceVisitor& visit) {
    io::Reader in(object);
    TRY_VOID(skip_synched_start(in, ClassPrefix::Skip));
    TRY(flag_words, in.read_u32());
    // Multiplied in 64 bits: 0x40000000 words would wrap to a skip of 0 in 32 bits, and the flag
    // words would then be read as the file name.
    TRY_VOID(in.skip(std::uint64_t{4} * flag_words));
    TRY_VOID(io::skip_safe_string(in));  // the file name
    TRY(receiver_count, in.read_u32());
    // Kept for the second pass over the receivers, after the parameters.
    const std::uint64_t receivers_at = in.position();
    // The parameters can be found only by stepping over every receiver, as their keys vary in
    // length. A bad receiver therefore fails before any call of `visit`.
    for (std::uint32_t i = 0; i < receiver_count; ++i) TRY_VOID(skip_key_reference(in));
    TRY(param_count, in.read_u32());
    for (std::uint32_t i = 0; i < param_count; ++i) {
        TRY_VOID(in.skip(4));  // id
        TRY(stored_type, in.read_u32());
        // The code is stored unsigned but compared signed; the bits stay as they are, so
        // 0xFFFFFFFF becomes -1.
        const auto type_code = std::bit_cast<std::int32_t>(stored_type);
        if (is_key_param(type_code)) {
            TRY(key, read_visited_key(in, object));
            visit_present(key, ReferenceField::ParamValue, i, visit);
        } else {
            // Other values must be stepped over by their type, or the next parameter would be read
            // from the wrong place.
            TRY_VOID(skip_param_value(in, type_code, UnknownParams::Quiet));
        }
    }
    // The second pass reads the same bytes the first stepped over. It leaves the reader before the
    // parameters, so nothing further may be read from it here.
    in.seek(receivers_at);
    for (std::uint32_t i = 0; i < receiver_count; ++i) {
        TRY(key, read_visited_key(in, object));
        visit_present(key, ReferenceField::Receivers, i, visit);
    }
    return {};
}

}  // namespace tessaly::prp
