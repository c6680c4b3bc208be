// Key: read-only and hashable, equal when every field is.

#include "python/key.hpp"

#include <cstdio>
#include <utility>

#include "core/class_index.hpp"
#include "core/stored_key.hpp"
#include "io/reader.hpp"
#include "io/safe_string.hpp"
#include "python/module_types.hpp"
#include "python/pickling.hpp"

namespace tessaly::py {

namespace {

// Unboxes without a check, so `self` has to be a Key. The interpreter ensures that for the type's
// own slots and methods; key_arg and richcompare test other objects with is_key first.
const KeyValue& key_of(PyObject* self) { return unbox<KeyValue>(self); }

template <auto Field>
PyObject* get_number(PyObject* self, void*) {
    // The widening selects the unsigned new_int; a 16-bit or 32-bit value would be ambiguous
    // between its two overloads.
    return new_int(std::uint64_t{key_of(self).*Field});
}

PyObject* get_name(PyObject* self, void*) {
    return guard([&] { return new_str(key_of(self).name); });
}
PyObject* get_class_name(PyObject* self, void*) {
    return guard([&] { return new_str(ClassIndex::class_name(key_of(self).class_type)); });
}
PyObject* get_load_mask(PyObject* self, void*) {
    const auto& mask = key_of(self).load_mask;
    // A stored mask of 0 is returned as 0, not as None.
    if (!mask) Py_RETURN_NONE;
    return new_int(std::uint64_t{*mask});
}

PyObject* repr(PyObject* self) {
    return guard([&] {
        const KeyValue& k = key_of(self);
        char tail[64];
        // At most 37 characters, as in ", id=4294967295, location=0xFFFFFFFF)", so the buffer
        // holds every pair of 32-bit values.
        std::snprintf(tail, sizeof tail, ", id=%u, location=0x%08X)", unsigned{k.object_id},
                      unsigned{k.location_sequence});
        return new_str("Key('" + k.name + "', " + std::string(ClassIndex::class_name(k.class_type)) + tail);
    });
}

// An exact type match is enough, because the type's flags do not allow subclasses.
bool is_key(PyObject* value) { return Py_IS_TYPE(value, types().key); }

PyObject* richcompare(PyObject* self, PyObject* other, int op) {
    // NotImplemented lets the interpreter try the other operand and then its defaults: comparing a
    // Key with 5 by == ends as False, and ordering two keys raises TypeError.
    if ((op != Py_EQ && op != Py_NE) || !is_key(other)) Py_RETURN_NOTIMPLEMENTED;
    // For equal keys, == computes true == true and != computes true == false, so one field
    // comparison serves both operators.
    return new_bool((key_of(self) == key_of(other)) == (op == Py_EQ));
}

// Combines the fields as a tuple's hash does, over the name's str hash.
Py_hash_t hash(PyObject* self) {
    return guard([&]() -> Py_hash_t {
        const KeyValue& k = key_of(self);
        Ref name = Ref::steal(new_str(k.name));
        if (!name) return -1;
        Py_hash_t h = PyObject_Hash(name.get());
        if (h == -1) return -1;
        // Unsigned arithmetic wraps, where signed overflow would be undefined. From h = 1, mixing
        // in 2 gives 1000003 ^ 2 = 1000001.
        auto mix = [&h](std::uint64_t v) { h = static_cast<Py_hash_t>(static_cast<std::uint64_t>(h) * 1000003u ^ v); };
        // Equal keys must hash alike, so a value may be mixed in only if the equality compares it
        // too.
        mix(k.class_type);
        mix(k.object_id);
        mix(k.location_sequence);
        mix(k.location_flags);
        // 0x100 lies outside a byte's range, so a key without a mask is not mixed like one with
        // any stored mask, 0 included.
        mix(k.load_mask ? *k.load_mask : 0x100u);
        mix(k.clone_id);
        mix(k.clone_player_id);
        // -1 tells the interpreter that hashing failed, so a computed -1 is replaced by -2.
        return h == -1 ? -2 : h;
    });
}

// The stored form of a key: the contents byte, its fields, the name as a
// safe string whose body ends in one terminator (which the reader drops, so
// that a name ending in NUL characters keeps them) and the clone ids; the
// load mask is stored whenever the key has one, whatever its value.
std::optional<std::vector<std::uint8_t>> stored_form(const KeyValue& k) {
    std::vector<std::uint8_t> bytes;
    io::Writer out(bytes);
    // One nonzero id is enough for both to be written. When both are 0 they are left out, and
    // restore_key starts them at 0.
    const bool clone = k.clone_id != 0 || k.clone_player_id != 0;
    out.write_u8(static_cast<std::uint8_t>((k.load_mask ? kKeyHasLoadMask : 0) | (clone ? kKeyHasCloneIds : 0)));
    // The order and widths from here on must match what read_stored_key expects, since restore_key
    // hands it these bytes.
    out.write_u32(k.location_sequence);
    out.write_u16(k.location_flags);
    if (k.load_mask) out.write_u8(*k.load_mask);
    out.write_u16(k.class_type);
    out.write_u32(k.object_id);
    if (!io::write_safe_string(out, k.name + '\0')) return std::nullopt;
    if (clone) {
        out.write_u16(k.clone_id);
        out.write_u16(0);
        out.write_u32(k.clone_player_id);
    }
    return bytes;
}

// (_restore_key, (data,)): the key's stored form, read by the reader of keys.
PyObject* reduce(PyObject* self, PyObject*) {
    return guard([&]() -> PyObject* {
        auto bytes = stored_form(key_of(self));
        if (!bytes) return raise(PyExc_ValueError, "cannot pickle a key whose name is too long to store");
        Ref data = Ref::steal(PyBytes_FromStringAndSize(reinterpret_cast<const char*>(bytes->data()),
                                                        static_cast<Py_ssize_t>(bytes->size())));
        return reduce_to("_restore_key", {data.get()});
    });
}

PyMethodDef methods[] = {
    {"__reduce__", reduce, METH_NOARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

PyGetSetDef getters[] = {
    {"name", get_name, nullptr, "Object name.", nullptr},
    {"class_type", get_number<&KeyValue::class_type>, nullptr, "Class type ID.", nullptr},
    {"class_name", get_class_name, nullptr, "Human-readable class type name.", nullptr},
    {"object_id", get_number<&KeyValue::object_id>, nullptr, "Object ID.", nullptr},
    {"location_sequence", get_number<&KeyValue::location_sequence>, nullptr, "Location sequence number.", nullptr},
    {"location_flags", get_number<&KeyValue::location_flags>, nullptr, "Location flags.", nullptr},
    {"load_mask", get_load_mask, nullptr, "Stored load mask byte, or None when none is stored.", nullptr},
    {"clone_id", get_number<&KeyValue::clone_id>, nullptr, "Clone ID (0 when not a clone).", nullptr},
    {"clone_player_id", get_number<&KeyValue::clone_player_id>, nullptr, "Clone player ID (0 when not a clone).",
     nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// Setting tp_new matters: otherwise the type would inherit object's, and Python could make a Key
// around an unconstructed KeyValue. dealloc runs the value's destructor before the memory is
// freed.
PyType_Slot slots[] = {
    {Py_tp_doc, const_cast<char*>("A reference to an object: its location, class, id and name.")},
    {Py_tp_new, reinterpret_cast<void*>(no_constructor)},
    {Py_tp_dealloc, reinterpret_cast<void*>(dealloc<KeyValue>)},
    {Py_tp_repr, reinterpret_cast<void*>(repr)},
    {Py_tp_richcompare, reinterpret_cast<void*>(richcompare)},
    {Py_tp_hash, reinterpret_cast<void*>(hash)},
    {Py_tp_getset, getters},
    {Py_tp_methods, methods},
    {0, nullptr},
};

}  // namespace

// The size covers the object header and the KeyValue that box constructs in place. The immutable
// flag also makes type_name report "tessaly.Key" instead of the bare "Key".
PyType_Spec key_spec = {"tessaly.Key", sizeof(Boxed<KeyValue>), 0, Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE,
                        slots};

KeyValue key_value(const Uoid& u) {
    // A reference keeps the load mask unpacked into two bytes whose high bits are set.
    std::optional<std::uint8_t> mask;
    // Two bytes of 0xFF count as no mask. Otherwise the low halves are joined, the first one on
    // top: 0xF3 and 0xF5 give 0x35.
    if (u.load_mask[0] != 0xFF || u.load_mask[1] != 0xFF) {
        mask = static_cast<std::uint8_t>(((u.load_mask[0] & 0x0F) << 4) | (u.load_mask[1] & 0x0F));
    }
    // Initialised by position, so this order must follow the fields of KeyValue; two swapped
    // fields of the same integer type would still compile.
    return {u.name,           u.class_type, u.object_id, u.location_sequence,
            u.location_flags, mask,         u.clone_id,  u.clone_player_id};
}

KeyValue key_value(const prp::PrpPage& page, const prp::ObjectKey& key) {
    std::optional<std::uint8_t> mask;
    // Here a reserved value marks the missing mask; it becomes nullopt, so keys from both sources
    // have the same form.
    if (key.load_mask != kNoLoadMask) mask = key.load_mask;
    return {page.key_name(key), key.class_type, key.object_id, key.location_sequence,
            key.location_flags, mask,           key.clone_id,  key.clone_player_id};
}

// The returned pointer leads into the Key object, so it is valid only while the caller keeps
// `value` alive. Null means the TypeError is set.
const KeyValue* key_arg(PyObject* value, const char* name) {
    if (!is_key(value)) {
        raise(PyExc_TypeError,
              std::string("argument '") + name + "': '" + type_name(value) + "' object cannot be converted to 'Key'");
        return nullptr;
    }
    return &key_of(value);
}

// The key of a stored form that ends where the bytes do.
PyObject* restore_key(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return guard([&]() -> PyObject* {
        static const char* const names[] = {"data"};
        PyObject* values[1];
        if (!parse_args("_restore_key()", names, args, nargs, kwnames, values)) return nullptr;
        auto data = bytes_arg(values[0], "data");
        if (!data) return nullptr;
        const io::Bytes bytes = *data;
        io::Reader in(bytes);
        struct {
            std::uint32_t location_sequence = 0;
            std::uint16_t location_flags = 0;
            std::uint8_t load_mask = kNoLoadMask;
            std::uint16_t class_type = 0;
            std::uint32_t object_id = 0;
            std::string name;
            std::uint16_t clone_id = 0;
            std::uint32_t clone_player_id = 0;
        } stored;
        if (auto read = read_stored_key(in, stored); !read) return raise(PyExc_ValueError, read.error());
        // The data must be exactly one key; anything left over is an error and is not ignored.
        if (in.position() != bytes.size()) return raise(PyExc_ValueError, "bytes after the key");
        std::optional<std::uint8_t> mask;
        // The contents byte decides, not the mask's value, so a stored mask equal to kNoLoadMask
        // comes back as a number and not as None. The successful read above means that this first
        // byte exists.
        if (bytes[0] & kKeyHasLoadMask) mask = stored.load_mask;
        return new_key(KeyValue{std::move(stored.name), stored.class_type, stored.object_id, stored.location_sequence,
                                stored.location_flags, mask, stored.clone_id, stored.clone_player_id});
    });
}

// types().key must already be set. The value is moved into the new object; if allocation fails,
// the result is null with the exception set.
PyObject* new_key(KeyValue&& value) { return box(types().key, std::move(value)); }

PyObject* new_optional_key(const std::optional<Uoid>& uoid) {
    // None reports a missing reference, while a null result means that creating the key failed.
    if (!uoid) Py_RETURN_NONE;
    return new_key(*uoid);
}

}  // namespace tessaly::py
