#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "core/class_index.hpp"
#include "object_builder.hpp"
#include "resource/prp/object_classes.hpp"
#include "resource/prp/references.hpp"

namespace tessaly::testing {
namespace {

using prp::ObjectView;

// The classes with a typed view, as the module documents them.
const std::map<std::uint16_t, ObjectView> kViewed = {
    {0x0001, ObjectView::SceneObject},   {0x0004, ObjectView::Mipmap},   {0x0006, ObjectView::Layer},
    {0x0007, ObjectView::Material},      {0x003F, ObjectView::Physical}, {0x0049, ObjectView::Sound},
    {0x007C, ObjectView::Responder},     {0x0084, ObjectView::Sound},    {0x0096, ObjectView::Sound},
    {0x00A2, ObjectView::PythonFileMod},
};

TEST(ObjectClasses, EveryClassIdFindsItsViewOrNone) {
    for (std::uint32_t id = 0; id <= 0xFFFF; ++id) {
        const auto class_type = static_cast<std::uint16_t>(id);
        const prp::ObjectClass* row = prp::find_object_class(class_type);
        const auto viewed = kViewed.find(class_type);
        if (viewed == kViewed.end()) {
            EXPECT_EQ(row, nullptr) << ClassIndex::class_name(class_type);
            continue;
        }
        ASSERT_NE(row, nullptr) << ClassIndex::class_name(class_type);
        EXPECT_EQ(row->view, viewed->second);
        EXPECT_EQ(row, &prp::object_class(viewed->second));
    }
}

// Only the scene object view refuses other classes; the views with key-valued attributes are the
// ones with references, and the index answers the checks only for those whose visitor reads
// everything their decoder does.
TEST(ObjectClasses, ChecksAndReferencesPerView) {
    for (const auto& [class_type, view] : kViewed) {
        SCOPED_TRACE(std::string(ClassIndex::class_name(class_type)));
        const prp::ObjectClass& row = prp::object_class(view);
        EXPECT_EQ(row.class_checked, view == ObjectView::SceneObject);
        const bool keys = view != ObjectView::Mipmap && view != ObjectView::Physical;
        EXPECT_EQ(prp::has_references(class_type), keys);
        EXPECT_EQ(row.decodes_with_references, view == ObjectView::SceneObject || view == ObjectView::Material ||
                                                   view == ObjectView::Layer || view == ObjectView::Sound);
        // Every check decodes: nothing reads from no bytes.
        const prp::ObjectFindings empty = row.check({});
        ASSERT_FALSE(empty.decodes);
        EXPECT_EQ(empty.decodes.error().message, kEndOfData);
    }
}

struct TextureCase {
    std::uint8_t compression, format;
    std::uint32_t total;
    std::optional<std::string> finding;
};

// A texture that decodes is held to its stored levels only in a format with fixed level sizes.
TEST(ObjectClasses, TextureChecks) {
    const TextureCase cases[] = {
        {1, 5, 48, std::nullopt},
        {1, 5, 40, "Cannot write a DDS file: 8x4 DXT5 with 2 levels takes 48 bytes, not the 40 stored"},
        {1, 1, 48, "Cannot write a DDS file: 8x4 DXT1 with 2 levels takes 24 bytes, not the 48 stored"},
        {2, 0, 40, std::nullopt},  // JPEG
        {1, 3, 40, std::nullopt},
    };
    for (const TextureCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.compression) + "/" + std::to_string(c.format));
        const MipmapFields texture{.compression = c.compression,
                                   .format = c.format,
                                   .width = 8,
                                   .height = 4,
                                   .levels = 2,
                                   .pixels = ByteVec(c.total, 0x5A)};
        const prp::ObjectFindings found = prp::object_class(ObjectView::Mipmap).check(texture.encode());
        ASSERT_TRUE(found.decodes);
        ASSERT_EQ(found.texture.has_value(), !c.finding);
        if (c.finding) {
            EXPECT_EQ(found.texture.error().message, *c.finding);
        }
    }
}

}  // namespace
}  // namespace tessaly::testing
