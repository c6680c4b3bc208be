#pragma once
// tessaly.Key: a key reference as Python sees it, from an object's data or
// from the page's key index.

#include <cstdint>
#include <optional>
#include <string>

#include "core/uoid.hpp"
#include "python/binding.hpp"
#include "resource/prp/prp_page.hpp"

namespace tessaly::py {

struct KeyValue {
    std::string name;
    std::uint16_t class_type = 0;
    std::uint32_t object_id = 0;
    std::uint32_t location_sequence = 0;
    std::uint16_t location_flags = 0;
    std::optional<std::uint8_t> load_mask;  // the stored byte; none when not stored
    std::uint16_t clone_id = 0;
    std::uint32_t clone_player_id = 0;

    friend bool operator==(const KeyValue&, const KeyValue&) = default;
};

KeyValue key_value(const Uoid& uoid);
KeyValue key_value(const prp::PrpPage& page, const prp::ObjectKey& key);

PyObject* new_key(KeyValue&& value);
inline PyObject* new_key(const Uoid& uoid) { return new_key(key_value(uoid)); }
// A Key, or None for a null reference.
PyObject* new_optional_key(const std::optional<Uoid>& uoid);

// The Key argument `name`, or nullptr with TypeError set for any other object.
const KeyValue* key_arg(PyObject* value, const char* name);

extern PyType_Spec key_spec;

}  // namespace tessaly::py
