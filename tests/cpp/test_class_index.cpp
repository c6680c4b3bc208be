/*
 * Checks the mapping from 16-bit class ids to names given by ClassIndex::class_name, where an id
 * without a name yields the text Unknown. A table of picked ids pins exact names, the edges of the
 * gaps included. Two sweeps then walk the ids and share in_unnamed_block to tell the gaps from the
 * named ids, so moving a gap changes that predicate, the edge entries and possibly both totals.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string_view>

#include "core/class_index.hpp"

namespace {

using tessaly::ClassIndex;

struct Named {
    std::uint16_t id;
    std::string_view name;
};

const Named kNamed[] = {
    {0x0000, "plSceneNode"},
    {0x0001, "plSceneObject"},
    {0x0004, "plMipmap"},
    {0x0007, "hsGMaterial"},
    {0x0022, "UNUSED_plRandomTMModifier"},
    {0x003F, "plPXPhysical"},
    {0x0049, "plWin32Sound"},
    {0x004C, "plDrawableSpans"},
    {0x007C, "plResponderModifier"},
    {0x00A2, "plPythonFileMod"},
    // The edges of the two unnamed blocks.
    {0x013D, "pfConfirmationMgr"},
    {0x013E, "Unknown"},
    {0x01FF, "Unknown"},
    {0x0200, "plObjRefMsg"},
    {0x03C1, "plAvatarSpawnNotifyMsg"},
    {0x03C2, "Unknown"},
    {0x0419, "Unknown"},
    {0x041A, "plVaultGameServerInitializationTask"},
    // The last entry and the ids past the table.
    {0x04A0, "plAIGoToGoalMsg"},
    {0x04A1, "Unknown"},
    {0x8000, "Unknown"},
    {0xFFFF, "Unknown"},
};

TEST(ClassIndex, ListedIds) {
    for (const Named& c : kNamed) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(ClassIndex::class_name(c.id), c.name);
    }
}

bool in_unnamed_block(std::uint32_t id) { return (id >= 0x013E && id <= 0x01FF) || (id >= 0x03C2 && id <= 0x0419); }

TEST(ClassIndex, UnknownExactlyOutsideTheNamedIds) {
    std::size_t named = 0;
    // The counter is 32 bits wide because a 16-bit one would wrap from 0xFFFF to 0 and the loop
    // would not end.
    for (std::uint32_t id = 0; id <= 0xFFFF; ++id) {
        const std::string_view name = ClassIndex::class_name(static_cast<std::uint16_t>(id));
        const bool unknown = id > 0x04A0 || in_unnamed_block(id);
        ASSERT_EQ(name == "Unknown", unknown) << id;
        if (!unknown) ++named;
    }
    // Ids 0 to 0x04A0 are 1185; the gaps take 194 (0x013E to 0x01FF) and 88 (0x03C2 to 0x0419),
    // which leaves 903.
    EXPECT_EQ(named, 903u);
}

TEST(ClassIndex, NamesAreUniqueAsciiIdentifiers) {
    std::set<std::string_view> seen;
    for (std::uint16_t id = 0; id <= 0x04A0; ++id) {
        if (in_unnamed_block(id)) continue;
        const std::string_view name = ClassIndex::class_name(id);
        EXPECT_TRUE(seen.insert(name).second) << "repeated name " << name << " at " << id;
        ASSERT_FALSE(name.empty()) << id;
        for (char c : name) {
            const bool word = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
            EXPECT_TRUE(word) << "name " << name << " at " << id;
        }
    }
    EXPECT_EQ(seen.size(), 903u);
}

}  // namespace
