#pragma once
// The frame every typed view of a PrpObject shares: the class check (scene
// objects only), the range check, the decoder over the object's bytes alone,
// and the conversion of its error or record.

#include <cstdio>

#include "python/module_types.hpp"

namespace tessaly::py {

inline constexpr std::uint16_t kSceneObjectClass = 0x0001;

// `decode(Reader&)` returns Result<Record>; `make_view(Record&&)` a new view.
template <class Decode, class MakeView>
PyObject* typed_view(PyObject* self, bool scene_object_only, Decode decode, MakeView make_view) {
    return guard([&]() -> PyObject* {
        const ObjectRef& ref = unbox<ObjectRef>(self);
        if (scene_object_only && ref.key->class_type != kSceneObjectClass) {
            char message[48];
            std::snprintf(message, sizeof message, "Not a plSceneObject (class 0x%04X)", unsigned{ref.key->class_type});
            return raise(PyExc_ValueError, message);
        }
        auto bytes = ref.page->object_bytes(*ref.key);
        if (!bytes) return raise(PyExc_OSError, "Object data not found");
        prp::Reader in(*bytes);
        auto record = decode(in);
        if (!record) return raise(PyExc_ValueError, record.error());
        return make_view(std::move(*record));
    });
}

}  // namespace tessaly::py
