#pragma once
// The classes of object that have a typed view, one row per view: the classes
// PrpObject.view() shows with it, whether its as_* method checks the class,
// how the object checks decode it and how its references are read. The view
// registry, the object checks and the reference readers all take what a class
// is from here; a class has a view exactly when a row lists it. Looking a
// class up is one read of a small array indexed by class id.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <span>
#include <vector>

#include "io/reader.hpp"
#include "resource/prp/references.hpp"
#include "util/error.hpp"

namespace tessaly::prp {

// The typed views, in the order of the module's classes and of the rows below.
enum class ObjectView : std::uint8_t {
    SceneObject,
    Mipmap,
    Material,
    Layer,
    PythonFileMod,
    Responder,
    Physical,
    Sound
};

// What the object checks find in an object's bytes.
struct ObjectFindings {
    Status decodes;  // whether its view decodes, failing as PrpObject.view() does
    Status texture;  // for a texture in a format with fixed level sizes, whether its stored levels add up
};

struct ObjectClass {
    ObjectView view;
    // The classes whose objects PrpObject.view() shows with this view.
    std::span<const std::uint16_t> classes;
    // Whether the as_* method refuses objects of other classes than the one in `classes`.
    bool class_checked = false;
    // The view's decoder as the object checks run it: its own or a summary form with the same outcome.
    ObjectFindings (*check)(io::Bytes object) = nullptr;
    // The view's references in attribute order (object_references); none for a view without keys.
    Result<std::vector<ObjectReference>> (*references)(io::Bytes object) = nullptr;
    // The same handed over one by one without building the record (visit_references); none where the
    // record is read whole and its references handed over.
    Status (*visit)(io::Bytes object, const ReferenceVisitor& visit) = nullptr;
    // Whether the view decodes exactly when `visit` reads: the reverse index answers the check for it.
    bool decodes_with_references = false;
};

// Each view's check, in object_classes.cpp.
ObjectFindings check_scene_object(io::Bytes object);
ObjectFindings check_mipmap(io::Bytes object);
ObjectFindings check_material(io::Bytes object);
ObjectFindings check_layer(io::Bytes object);
ObjectFindings check_python_file_mod(io::Bytes object);
ObjectFindings check_responder(io::Bytes object);
ObjectFindings check_physical(io::Bytes object);
ObjectFindings check_sound(io::Bytes object);

inline constexpr std::uint16_t kSceneObjectClasses[] = {0x0001};  // plSceneObject
inline constexpr std::uint16_t kMipmapClasses[] = {0x0004};  // plMipmap
inline constexpr std::uint16_t kMaterialClasses[] = {0x0007};  // hsGMaterial
inline constexpr std::uint16_t kLayerClasses[] = {0x0006};  // plLayer
inline constexpr std::uint16_t kPythonFileModClasses[] = {0x00A2};  // plPythonFileMod
inline constexpr std::uint16_t kResponderClasses[] = {0x007C};  // plResponderModifier
inline constexpr std::uint16_t kPhysicalClasses[] = {0x003F};  // plPXPhysical
// plWin32Sound and its static and streaming kinds, which store the same fields.
inline constexpr std::uint16_t kSoundClasses[] = {0x0049, 0x0096, 0x0084};

inline constexpr ObjectClass kObjectClasses[] = {
    {.view = ObjectView::SceneObject,
     .classes = kSceneObjectClasses,
     .class_checked = true,
     .check = check_scene_object,
     .references = scene_object_references,
     .visit = visit_scene_object_references,
     .decodes_with_references = true},
    {.view = ObjectView::Mipmap, .classes = kMipmapClasses, .check = check_mipmap},
    {.view = ObjectView::Material,
     .classes = kMaterialClasses,
     .check = check_material,
     .references = material_references,
     .visit = visit_material_references,
     .decodes_with_references = true},
    {.view = ObjectView::Layer,
     .classes = kLayerClasses,
     .check = check_layer,
     .references = layer_references,
     .visit = visit_layer_references,
     .decodes_with_references = true},
    {.view = ObjectView::PythonFileMod,
     .classes = kPythonFileModClasses,
     .check = check_python_file_mod,
     .references = python_file_mod_references,
     .visit = visit_python_file_mod_references},
    {.view = ObjectView::Responder,
     .classes = kResponderClasses,
     .check = check_responder,
     .references = responder_references},
    {.view = ObjectView::Physical, .classes = kPhysicalClasses, .check = check_physical},
    {.view = ObjectView::Sound,
     .classes = kSoundClasses,
     .check = check_sound,
     .references = sound_references,
     .visit = visit_sound_references,
     .decodes_with_references = true},
};

namespace object_class_detail {

inline constexpr std::uint8_t kNoRow = 0xFF;

// One past the largest class id of any row.
constexpr std::size_t class_limit() {
    std::size_t limit = 0;
    for (const ObjectClass& row : kObjectClasses) {
        for (std::uint16_t class_type : row.classes) limit = std::max(limit, std::size_t{class_type} + 1);
    }
    return limit;
}

// The row of each class id below the limit, kNoRow for none.
inline constexpr auto kRowOf = [] {
    std::array<std::uint8_t, class_limit()> rows{};
    rows.fill(kNoRow);
    for (std::size_t r = 0; r < std::size(kObjectClasses); ++r) {
        for (std::uint16_t class_type : kObjectClasses[r].classes) rows[class_type] = static_cast<std::uint8_t>(r);
    }
    return rows;
}();

// What the rest of the code relies on: rows in view order, each class in one row only, a class check
// only where one class is listed, and a reader for every view whose references answer for it.
constexpr bool well_formed() {
    std::size_t listed = 0;
    for (std::size_t r = 0; r < std::size(kObjectClasses); ++r) {
        const ObjectClass& row = kObjectClasses[r];
        if (static_cast<std::size_t>(row.view) != r || row.classes.empty() || !row.check) return false;
        if (row.class_checked && row.classes.size() != 1) return false;
        if ((row.visit || row.decodes_with_references) && !row.references) return false;
        if (row.decodes_with_references && !row.visit) return false;
        for (std::uint16_t class_type : row.classes) {
            if (kRowOf[class_type] != r) return false;
        }
        listed += row.classes.size();
    }
    std::size_t mapped = 0;
    for (std::uint8_t row : kRowOf) mapped += row != kNoRow ? 1 : 0;
    return mapped == listed && std::size(kObjectClasses) < kNoRow;
}
static_assert(well_formed());

}  // namespace object_class_detail

// The row of the view that shows objects of `class_type`, or nullptr for a class without one.
constexpr const ObjectClass* find_object_class(std::uint16_t class_type) {
    using namespace object_class_detail;
    if (class_type >= kRowOf.size() || kRowOf[class_type] == kNoRow) return nullptr;
    return &kObjectClasses[kRowOf[class_type]];
}

// The row of `view`.
constexpr const ObjectClass& object_class(ObjectView view) { return kObjectClasses[static_cast<std::size_t>(view)]; }

}  // namespace tessaly::prp
